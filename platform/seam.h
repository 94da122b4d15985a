// A test's stand-in for one outward call of the platform layer.
#pragma once

#include <functional>
#include <utility>

namespace platform::testing {

// While no stand-in is set, the real call runs; setting an empty one gives it back.
template <class Signature>
class Seam {
public:
    using StandIn = std::function<Signature>;

    void set(StandIn standIn) { standIn_ = std::move(standIn); }
    const StandIn& standIn() const { return standIn_; }

private:
    StandIn standIn_;
};

}  // namespace platform::testing
