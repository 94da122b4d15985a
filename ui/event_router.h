#pragma once

#include "window_table.h"

namespace ui {

// Delivers a window's events to the handlers its event table binds. Nothing is
// delivered while the window is still being built, nor once it is being torn down.
class EventRouter {
public:
    explicit EventRouter(std::span<const Binding> bindings)
        : bindings_(bindings)
    {
    }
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
