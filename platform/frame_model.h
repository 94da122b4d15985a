// The policy that keeps a fixed window's outer rectangle where it belongs, as
// one model: what the desktop does comes in as facts, what the window asks
// goes out as actions, and every state it can be in has a name. No toolkit and
// no X here, so that a table test, and a replay of what each manager did, can
// drive it by hand; the clock is the facts' own.
#pragma once

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace platform {

// In device-independent pixels of the screen the window is on; fractional where
// the screen's scale does not divide the manager's device pixels.
struct FrameExtents {
    double left, right, top, bottom;
    // How much of each side is the window's own X border, which a window's
    // place, as asked, includes and, as the toolkit reports it, does not.
    double border = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

namespace frame {

using Time = std::chrono::milliseconds;  // since any origin the platform keeps

struct Point {
    int x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
};
struct Size {
    int width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
    Point corner;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What the window is doing about its frame.
enum class Phase {
    Placing,     // not shown yet: the desktop's answer sizes it
    Taking,      // shown: the manager's moves as it takes the window are its own
    Settled,     // where it belongs; a move that stands alone is the user's
    Correcting,  // put back, until the manager's answer says where it went
    Released,    // let go, or a new manager has come: the next frame stated is whoever takes it
    Withdrawn,   // withdrawn to drop a state the manager keeps, until the manager lets it go
};

// The waits the model asks for; each passes as a fact of its own.
enum class Bound {
    Quiet,       // how long a manager's change still owns the moves after it
    Restore,     // how long the manager has to restore a window asked to drop a state
    Withdrawal,  // how long the manager has to say it let a withdrawn window go
    Map,         // how long a manager has to take a window mapped, before it is mapped again
};

// What the desktop says or does, in the toolkit's pixels.
namespace facts {
struct Stated {                         // the frame the manager states (before the show: its answer to the request)
    std::optional<FrameExtents> frame;  // none: the statement was taken back
};
struct Shown {     // the window has asked to be mapped
    Point client;  // where the toolkit has the client then: where it stands unless told otherwise
};
struct Arrived { };  // a window manager has taken the screen
struct LetGo { };    // the manager has let the window go (reparented it to the root)
struct Moved {       // the client stands here now
    Point client;
};
struct Resized {
    Size client;
};
struct StateChanged {  // maximised or full screen, or neither
    bool maximised;
    bool was;
};
struct Answered { };  // the manager has told the window where it stands, moved or not
struct WmState {      // the manager's WM_STATE on the window: withdrawn (or none), or managed
    bool managed;
};
struct Passed {  // a bound asked for has passed
    Bound bound;
};
}  // namespace facts
using Event = std::variant<facts::Stated, facts::Shown, facts::Arrived, facts::LetGo, facts::Moved, facts::Resized,
    facts::StateChanged, facts::Answered, facts::WmState, facts::Passed>;
struct Fact {
    Time at;
    Event what;
};

// What the window asks.
namespace actions {
struct SizeClient {  // the client's fixed size
    Size client;
};
struct PlaceBeforeShow {  // the frame's corner, before the map, by north-west gravity
    Point corner;
};
struct AskClient {  // the X border's corner and the client's size, by static gravity
    Rect asked;
};
struct AskCorner {  // the frame's corner, by north-west gravity, the client's size as it is
    Point corner;
};
struct AskFrame { };    // the manager asked for its frame: its answer comes as a statement
struct DropStates { };  // maximised and full screen, asked away; the user's states stay
struct Withdraw { };    // unmapped, the ICCCM way
struct MapAgain {       // mapped again, with the states it dropped written away first or as it was
    bool withoutDropped;
};
struct Start {  // a bound: its Passed fact comes after this long
    Bound bound;
    Time after;
};
}  // namespace actions
using Action = std::variant<actions::SizeClient, actions::PlaceBeforeShow, actions::AskClient, actions::AskCorner,
    actions::AskFrame, actions::DropStates, actions::Withdraw, actions::MapAgain, actions::Start>;

// What the window was given.
struct Settings {
    Size outer;                                    // the outer rectangle's size, frame included
    Point corner;                                  // and its corner
    Size leastClient{1, 1};                        // what the controls need
    std::optional<Rect> centredIn = std::nullopt;  // where the corner is centred, if it is
    Time quiet{50};                                // how long a manager's change owns the moves after it
    Time restore{50};                              // how long a manager has to restore a window asked to drop a state
    Time withdrawal{1000};                         // how long a manager has to let a withdrawn window go
    Time map{250};                                 // how long a manager has to take a window mapped
};

// What the model remembers, each by name.
struct FrameModel {
    Settings settings;
    Phase phase = Phase::Placing;
    Size outer;                         // the outer size now: larger where a frame leaves the controls too little
    Point corner;                       // where the frame's corner belongs: placed, then wherever the user moves it
    bool usersCorner = false;           // the user has moved it
    std::optional<FrameExtents> frame;  // the frame in force; none where no manager has stated one
    std::optional<FrameExtents> laterFrame;  // stated during a manager's change, taken once it has passed
    Point offset;                            // the client's place inside the frame: stated, or where the manager put it
    Size client;                             // the client's size asked
    std::optional<Point> standsAt;           // where the client stands, as last reported
    std::optional<Size> sized;               // and its size
    bool maximised = false;                  // maximised or full screen, as the desktop says
    bool managed = false;                    // WM_STATE says a manager has the window
    bool keepsWmState = false;               // the manager has ever written WM_STATE
    bool arrived = false;                    // since the window was let go, a manager has come
    int mapsAsked = 0;                       // maps asked again of managers that had not taken the window
    std::optional<Point> asked;              // where a put-back expects the client, until it lands
    std::optional<Point> askedFrom;          // where the client stood when it was asked
    bool askedByDifference = false;          // the put-back has been asked once more, by where it landed
    bool dropping = false;           // a maximised or full screen state asked away, until restored or the bound passes
    int refused = 0;                 // put-backs the manager answered by leaving the window where it stood
    bool remapSpent = false;         // withdrawn once since a put-back last landed
    Time managersUntil{0};           // moves until then are the manager's, on its way to a change
    std::optional<Point> usersMove;  // a client place the window was moved to, until it stands alone
    Time usersMoveAt{0};             // and when
};

FrameModel initialModel(const Settings& settings);

// The model after fact, and what the window asks because of it.
struct Step {
    FrameModel next;
    std::vector<Action> actions;
};
Step step(const FrameModel& now, const Fact& fact);

// Where the client belongs for the model's frame, and its size.
Rect clientRect(const FrameModel& model);

}  // namespace frame
}  // namespace platform
