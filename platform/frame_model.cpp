#include "frame_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::frame {
namespace {

// Within a pixel: the toolkit and the manager round a fractional scale each
// their own way, and a window they disagree on by a pixel is where it belongs.
bool near(Point a, Point b)
{
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}
bool near(Size a, Size b)
{
    return near(Point{a.width, a.height}, Point{b.width, b.height});
}

int rounded(double value)
{
    return int(std::lround(value));
}

// Integer division truncates toward zero, and a screen smaller than the window
// gives a negative edge that is kept.
Point centred(const Rect& area, Size outer)
{
    return area.corner + Point{(area.size.width - outer.width) / 2, (area.size.height - outer.height) / 2};
}

// The client the frame leaves of the outer size, never smaller than the
// controls need: a frame larger than that makes the outer rectangle larger,
// centred again at the start for the size it then has. Each sum is rounded
// once, so that at a fractional scale each side is off by less than a pixel.
void fit(FrameModel& m, const std::optional<FrameExtents>& frame)
{
    m.frame = frame;
    const FrameExtents f = frame.value_or(FrameExtents{0, 0, 0, 0});
    const Size& outer = m.settings.outer;
    const Size& least = m.settings.leastClient;
    const Size left{rounded(outer.width - f.left - f.right), rounded(outer.height - f.top - f.bottom)};
    m.client = {std::max(left.width, least.width), std::max(left.height, least.height)};
    m.outer = {m.client.width > left.width ? m.client.width + rounded(f.left + f.right) : outer.width,
        m.client.height > left.height ? m.client.height + rounded(f.top + f.bottom) : outer.height};
    if (!m.usersCorner && m.settings.centredIn)
        m.corner = m.outer == outer ? m.settings.corner : centred(*m.settings.centredIn, m.outer);
    if (frame)
        m.offset = {rounded(f.left), rounded(f.top)};
}

Point borderOffset(const FrameModel& m)
{
    const int border = m.frame ? rounded(m.frame->border) : 0;
    return {border, border};
}

struct Stepper {
    FrameModel m;
    Time now;
    std::vector<Action> out;

    void managersChange()
    {
        m.managersUntil = now + m.settings.quiet;
        m.usersMove.reset();
        out.push_back(actions::Start{Bound::Quiet, m.settings.quiet});
    }

    // The window asked back to its place and size. A maximised or full screen
    // state goes first, and the place is asked once the manager has restored the
    // window, or once the bound passes with the state kept.
    void putBack()
    {
        if (!m.maximised) {
            askPlace();
            return;
        }
        m.phase = Phase::Correcting;
        m.asked.reset();
        if (!m.dropping) {
            m.dropping = true;
            out.push_back(actions::DropStates{});
            out.push_back(actions::Start{Bound::Restore, m.settings.restore});
        }
    }

    // By the client's place where the frame is known, by the frame's corner where
    // it is not or where the manager left a client's place unanswered (managers
    // read a place asked two ways: some put the client there whatever the
    // gravity, some just started take only the frame's corner). shift: how far
    // the last answer fell short.
    void askPlace(Point shift = {})
    {
        const Rect target = clientRect(m);
        const bool resized = m.sized && !near(*m.sized, target.size);
        if (!m.maximised && !resized && m.standsAt && near(*m.standsAt, target.corner)) {
            m.phase = Phase::Settled;
            m.asked.reset();
            return;
        }
        out.push_back(actions::SizeClient{target.size});
        managersChange();  // the moves that answer it are the manager's, and its silence has a bound
        m.asked = target.corner;
        m.askedFrom = m.standsAt;
        m.phase = Phase::Correcting;
        const bool byCorner = !m.frame || (m.refused > 0 && !resized && !m.maximised);
        if (byCorner)
            out.push_back(actions::AskCorner{m.corner + shift});
        else
            out.push_back(actions::AskClient{Rect{target.corner - borderOffset(m) + shift, target.size}});
    }

    void stated(const std::optional<FrameExtents>& frame)
    {
        if (m.phase == Phase::Placing) {  // the answer: the first paint's size
            fit(m, frame ? frame : m.frame);
            m.sized = m.client;
            out.push_back(actions::SizeClient{m.client});
            // Made there at that size: a place asked again before the map is the
            // manager's to answer as it likes, and one may move a window it has
            // not yet framed to where its frame's inside will be.
            if (m.corner != m.settings.corner || m.client != m.settings.outer)
                out.push_back(actions::PlaceBeforeShow{m.corner});
            return;
        }
        if (!frame || m.maximised || m.phase == Phase::Withdrawn)
            return;
        const bool empty = *frame == FrameExtents{0, 0, 0, 0, frame->border};
        // A manager letting the window go states none as it leaves; the one that
        // takes it next states its own, an empty one included.
        if (m.phase == Phase::Released && empty && !m.arrived)
            return;
        const bool anew = m.phase == Phase::Released;
        if (!anew && frame == m.frame) {
            m.laterFrame.reset();
            return;  // the frame the window was sized for: nothing to put right
        }
        // A manager takes the window with its frame: taken at once. Once it has,
        // a new statement may be the first sign of a change of its own (a
        // maximised window's frame may come before its state): taken once the
        // change has passed, if the window is then neither maximised nor full
        // screen.
        if (m.phase == Phase::Settled || m.phase == Phase::Correcting) {
            m.laterFrame = frame;
            managersChange();
            return;
        }
        take(*frame);
    }

    void take(const FrameExtents& frame)
    {
        m.laterFrame.reset();
        fit(m, frame);
        managersChange();
        putBack();
    }

    void moved(Point client)
    {
        m.standsAt = client;
        switch (m.phase) {
        case Phase::Placing:
        case Phase::Withdrawn:
            return;
        case Phase::Taking:
        case Phase::Released:
            managersChange();
            if (m.phase == Phase::Released)
                return;  // the next manager's framing: its statement puts it right
            // The manager's own, as it takes the window: where no frame is
            // stated, where it put the client says where the frame's corner is;
            // where one is, a client the map left off its place is put back.
            if (!m.frame)
                m.offset = client - m.corner;
            else if (!near(client, clientRect(m).corner))
                putBack();
            return;
        case Phase::Correcting:
            if (!m.asked)
                return;  // the manager's, on its way from a state it is asked to drop
            if (near(client, *m.asked))
                landed();
            return;  // elsewhere: the manager's answer says whether it is its last word
        case Phase::Settled:
            if (m.maximised || (m.sized && !near(*m.sized, m.client)))
                return;
            if (now < m.managersUntil) {  // on its way to or from a change of its own
                if (!near(client, clientRect(m).corner))
                    putBack();
                return;
            }
            m.usersMove = client;
            m.usersMoveAt = now;
            out.push_back(actions::Start{Bound::Quiet, m.settings.quiet});
            return;
        }
    }

    bool standsRight() const
    {
        const Rect target = clientRect(m);
        return (!m.standsAt || near(*m.standsAt, target.corner)) && (!m.sized || near(*m.sized, target.size));
    }

    void landed()
    {
        m.asked.reset();
        m.askedByDifference = false;
        m.refused = 0;
        m.remapSpent = false;
        m.phase = Phase::Settled;
    }

    // A notice of where the window stands. Landed, the put-back is done; otherwise
    // it may be the answer to an earlier ask, the manager's own, or one partway
    // through (sized, not yet placed): the manager's silence judges the ask.
    void noticed()
    {
        if (m.phase == Phase::Correcting && m.asked && m.standsAt && near(*m.standsAt, *m.asked))
            landed();
    }

    // The manager's word on a put-back, once it has been quiet for the bound.
    // Left where it stood, or elsewhere than asked: asked again, a few times at
    // most, by the frame's corner. One that has refused them all and still
    // states the window maximised keeps the state whatever the window asks: the
    // window is withdrawn and mapped again without it, once until a put-back lands.
    void answered()
    {
        if (m.phase != Phase::Correcting || !m.asked)
            return;
        if (m.standsAt && near(*m.standsAt, *m.asked)) {
            landed();
            return;
        }
        // Where no frame is stated, a corner asked and applied to the client lands
        // short by the frame: asked once more by the difference.
        const bool stood = !m.standsAt || m.standsAt == m.askedFrom;
        if (!stood && !m.frame) {
            if (!m.askedByDifference && !m.maximised && m.sized && near(*m.sized, m.client)) {
                m.askedByDifference = true;
                askPlace(*m.asked - *m.standsAt);
            } else {
                m.asked.reset();
                m.askedByDifference = false;
                m.phase = Phase::Settled;
            }
            return;
        }
        if (m.refused < 3) {
            ++m.refused;
            m.askedByDifference = false;
            if (m.maximised)
                out.push_back(actions::DropStates{});
            askPlace();
        } else if (m.maximised && m.managed && !m.remapSpent) {
            // A manager that keeps no WM_STATE would never say it let the window go.
            m.remapSpent = true;
            m.phase = Phase::Withdrawn;
            out.push_back(actions::Withdraw{});
            out.push_back(actions::Start{Bound::Withdrawal, m.settings.withdrawal});
        } else {
            m.asked.reset();  // asked all it may be: where it stands, it stays
            m.phase = Phase::Settled;
        }
    }

    void passed(Bound bound)
    {
        if (bound == Bound::Withdrawal) {
            if (m.phase == Phase::Withdrawn)
                mapAgain(false);  // never let go in time: as it was
            return;
        }
        if (bound == Bound::Map) {
            // A manager that redirects maps as it starts may drop one asked then
            // with its start: asked again, a few times at most, while no
            // WM_STATE says a manager has it; one that keeps none is mapped
            // already, and a map asked again changes nothing there.
            if (!m.managed && !m.keepsWmState && m.phase != Phase::Withdrawn && m.mapsAsked < 3)
                mapUnmanaged();
            return;
        }
        if (bound == Bound::Restore) {
            // Still maximised: the place asked all the same, and the manager's
            // answer says whether it keeps the state. Restored, and left off its
            // place or size: put back.
            const bool kept = m.dropping && m.maximised && m.phase == Phase::Correcting;
            m.dropping = false;
            if (kept)
                askPlace();
            else if (!m.maximised && m.phase == Phase::Settled && !standsRight())
                putBack();
            return;
        }
        if (now < m.managersUntil)
            return;
        if (m.laterFrame) {
            const FrameExtents frame = *m.laterFrame;
            m.laterFrame.reset();
            if (!m.maximised && frame != m.frame) {
                take(frame);
                return;
            }
        }
        // An ask the manager has not answered in time is taken as answered where
        // the window stands (a manager just started may drop what it is asked
        // until it has taken every window, and say nothing).
        if (m.phase == Phase::Correcting && m.asked && !m.dropping) {
            answered();
            return;
        }
        if (m.phase == Phase::Taking) {
            // Taken, and told of no move that left it where it belongs: put back
            // by the frame it states.
            m.phase = Phase::Settled;
            if (m.frame && !standsRight()) {
                putBack();
                return;
            }
        }
        if (m.phase == Phase::Settled && m.usersMove && now >= m.usersMoveAt + m.settings.quiet) {
            m.corner = *m.usersMove - m.offset;
            m.usersCorner = true;
            m.usersMove.reset();
        }
    }

    void mapUnmanaged()
    {
        ++m.mapsAsked;
        out.push_back(actions::MapAgain{false});
        out.push_back(actions::Start{Bound::Map, m.settings.map});
    }

    void mapAgain(bool withoutDropped)
    {
        if (withoutDropped)
            m.maximised = false;  // written away before the map: the manager takes it without
        m.phase = Phase::Released;
        m.arrived = false;
        out.push_back(actions::MapAgain{withoutDropped});
    }
};

}  // namespace

FrameModel initialModel(const Settings& settings)
{
    FrameModel m;
    m.settings = settings;
    m.outer = settings.outer;
    m.corner = settings.corner;
    fit(m, std::nullopt);
    return m;
}

Rect clientRect(const FrameModel& m)
{
    return {m.corner + m.offset, m.client};
}

Step step(const FrameModel& now, const Fact& fact)
{
    Stepper s{now, fact.at, {}};
    FrameModel& m = s.m;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, facts::Stated>) {
                s.stated(e.frame);
            } else if constexpr (std::is_same_v<E, facts::Shown>) {
                if (m.phase == Phase::Placing) {
                    m.standsAt = e.client;
                    m.phase = Phase::Taking;
                    s.managersChange();  // the map's own moves come first
                    s.out.push_back(actions::Start{Bound::Map, m.settings.map});
                }
            } else if constexpr (std::is_same_v<E, facts::Arrived>) {
                m.arrived = true;
                m.refused = 0;  // each manager's own refusals: a new one is asked afresh
                if (m.phase != Phase::Placing && m.phase != Phase::Withdrawn) {
                    // A map asked as the manager started may have been lost with its
                    // start: asked again of each manager that comes, until one takes it.
                    if (!m.managed)
                        s.mapUnmanaged();
                    s.out.push_back(actions::AskFrame{});
                    m.phase = Phase::Released;
                    s.managersChange();
                }
            } else if constexpr (std::is_same_v<E, facts::LetGo>) {
                m.managed = false;  // whatever WM_STATE the last one left
                m.refused = 0;
                if (m.phase != Phase::Placing && m.phase != Phase::Withdrawn) {
                    m.phase = Phase::Released;
                    m.arrived = false;
                    s.managersChange();
                }
            } else if constexpr (std::is_same_v<E, facts::Moved>) {
                s.moved(e.client);
            } else if constexpr (std::is_same_v<E, facts::Resized>) {
                m.sized = e.client;
                if (m.phase == Phase::Placing || m.phase == Phase::Withdrawn)
                    return;
                s.managersChange();  // only a manager resizes it, and a move that comes with that is its own
                if (!near(e.client, m.client))
                    s.putBack();
            } else if constexpr (std::is_same_v<E, facts::StateChanged>) {
                m.maximised = e.maximised;
                if (m.phase == Phase::Placing || m.phase == Phase::Withdrawn)
                    return;
                // A manager's own moves come on its way to or from a maximised or full
                // screen state; minimised and restored, a window stands where it stood.
                if (e.maximised || e.was)
                    s.managersChange();
                if (e.maximised) {
                    m.laterFrame.reset();  // stated on the way to that state: its own
                    s.putBack();
                } else if (e.was) {
                    // Restored: the moves that come with it are the manager's, and put
                    // back where they miss.
                    m.dropping = false;
                    if (m.phase == Phase::Correcting && !m.asked)
                        m.phase = Phase::Settled;
                    s.out.push_back(actions::Start{Bound::Restore, m.settings.restore});
                }
            } else if constexpr (std::is_same_v<E, facts::Answered>) {
                s.noticed();
            } else if constexpr (std::is_same_v<E, facts::WmState>) {
                // Taken by a manager that has just come: asked for its frame once it has the
                // window, as one that only answers the request may not yet have at its arrival.
                if (e.managed && m.phase == Phase::Released && m.arrived)
                    s.out.push_back(actions::AskFrame{});
                m.managed = e.managed;
                m.keepsWmState = m.keepsWmState || e.managed;
                if (!e.managed && m.phase == Phase::Withdrawn)
                    s.mapAgain(true);
            } else if constexpr (std::is_same_v<E, facts::Passed>) {
                s.passed(e.bound);
            }
        },
        fact.what);
    return {std::move(s.m), std::move(s.out)};
}

}  // namespace platform::frame
