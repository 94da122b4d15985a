#pragma once

#include "window_table.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace ui {

// Delivers a window's events to the handlers its event table binds. Nothing is
// delivered while the window is still being built, nor once it is being torn down.
class EventRouter {
public:
    explicit EventRouter(std::span<const Binding> bindings)
        : bindings_(bindings)
    {
    }
    // A control that still signals after its router is gone is reported by the
    // address sanitizer, where a plain read of the dead state would pass unseen.
    ~EventRouter() { ASAN_POISON_MEMORY_REGION(this, sizeof(*this)); }
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    void open()
    {
        if (state_ == State::Building)
            state_ = State::Live;
    }
    void end() { state_ = State::Ended; }

    void deliver(std::u16string_view source, Event event) const
    {
        if (state_ != State::Live)
            return;
        for (const Binding& binding : bindings_)
            if (binding.source == source && binding.event == event && binding.handler)
                binding.handler();
    }

private:
    enum class State { Building, Live, Ended };
    std::span<const Binding> bindings_;
    State state_ = State::Building;
};

}  // namespace ui
