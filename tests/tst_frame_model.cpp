// The frame's model, in process and on a clock of the test's own: single steps
// as a table, then every manager's trace replayed in a closed loop, where a
// simulated manager answers the model's requests as the real one did and the
// window is checked for where it ends.
//
// A trace (tests/traces/*.txt) is one line a thing:
//   screen W H                  the primary screen
//   frame L R T B               the frame the manager draws round the client
//   states yes|no               whether it states that frame (_NET_FRAME_EXTENTS)
//   answers yes|no              whether it answers the frame request before the map
//   corner frame|client         a corner asked by north-west gravity: the frame's, or the client put there
//   client client|stays|stays-maximised|ignored
//                               a client place asked: taken, or left where the window stood (always,
//                               or while maximised); ignored: neither a place nor a size taken (tiled)
//   unmaximise yes|no           whether it drops a maximise the window asks away
//   notice after|before         a place asked answered by a notice of where the window stands once it
//                               is there (unless told), or sized but not yet moved
//   latency MS                  how long it takes to answer what the window asks (1 unless told)
//   wm-state yes|late|no        WM_STATE written and Withdrawn as it lets go; written but never
//                               Withdrawn; never written
//   at MS WHAT [ARGS]           what it does by itself, MS after the show: framed (takes the window),
//                               state L R T B (states a frame), maximise, minimise, restore, move DX DY,
//                               resize W H, user-move DX DY (the user drags, in four steps 10 ms
//                               apart; two of them with a gap are a drag that pauses),
//                               workspace, screen W H, let-go, arrive, refuse N (drops the next N asks),
//                               frame L R T B (the next manager's frame), wm-state managed|withdrawn
//                               (WM_STATE written: Normal or Iconic, or Withdrawn), check (a new manager
//                               names its check window, and no more yet), frames (a new manager frames
//                               the client where it stands, before naming itself), place X Y (the
//                               client put there), answered (a notice of where it stands, moved or not)
//   expect X Y W H              where the client ends, its size; the window ends mapped, too
//   expect-frame X Y            and the frame's corner
#include "platform/frame_model.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace platform::frame;
using platform::FrameExtents;

Q_DECLARE_METATYPE(platform::frame::Phase)

namespace {

QString describe(const Action& a);

// The manager a trace describes, answering the model's actions as it did.
class Simulated {
public:
    explicit Simulated(const QString& path) { read(path); }

    QString error;
    std::optional<Rect> expected;
    std::optional<Point> expectedFrame;

    // Runs the trace to its end and a second past it; false where the model keeps
    // asking past any bound.
    bool run()
    {
        const Size outer{261, 198};
        const Point corner{(screen_.width - outer.width) / 2, (screen_.height - outer.height) / 2};
        // What the table's controls need: 244 x 160.
        model_ = initialModel(Settings{outer, corner, {244, 160}, Rect{{0, 0}, screen_}});
        placed_ = corner;  // where the window is made
        tell(Time(0), facts::Stated{});  // no answer yet
        if (answers_ && states_)
            tell(Time(0), facts::Stated{frame_});
        tell(Time(0), facts::Shown{corner});
        for (auto& [at, what] : script_)
            schedule(at, what);
        int steps = 0;
        while (!queue_.empty()) {
            if (++steps > 100000)
                return false;
            auto first = queue_.begin();
            const Time at = first->first;
            auto what = std::move(first->second);
            queue_.erase(first);
            now_ = at;
            what();
        }
        return true;
    }

    Point client() const { return client_; }
    bool mapped() const { return mapped_; }
    Size size() const { return size_; }
    Point frameCorner() const { return client_ - Point{int(frame_.left), int(frame_.top)}; }

private:
    void read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            error = QStringLiteral("cannot read ") + path;
            return;
        }
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
            if (line.isEmpty())
                continue;
            const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
            const auto n = [&](int i) { return i < w.size() ? w[i].toInt() : 0; };
            const QString& key = w[0];
            if (key == u"screen")
                screen_ = {n(1), n(2)};
            else if (key == u"frame")
                frame_ = {double(n(1)), double(n(2)), double(n(3)), double(n(4))};
            else if (key == u"states")
                states_ = w.value(1) == u"yes";
            else if (key == u"answers")
                answers_ = w.value(1) == u"yes";
            else if (key == u"corner")
                cornerToClient_ = w.value(1) == u"client";
            else if (key == u"client")
                clientStays_ = w.value(1);
            else if (key == u"unmaximise")
                unmaximises_ = w.value(1) == u"yes";
            else if (key == u"wm-state")
                wmState_ = w.value(1);
            else if (key == u"notice")
                noticeBefore_ = w.value(1) == u"before";
            else if (key == u"latency")
                latency_ = Time(n(1));
            else if (key == u"expect")
                expected = Rect{{n(1), n(2)}, {n(3), n(4)}};
            else if (key == u"expect-frame")
                expectedFrame = Point{n(1), n(2)};
            else if (key == u"at" && w.size() >= 3)
                script_.emplace_back(Time(n(1)), [this, w] { doing(w.mid(2)); });
            else
                error = QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(line);
        }
    }

    void schedule(Time at, std::function<void()> what) { queue_.emplace(at, std::move(what)); }
    void soon(std::function<void()> what) { schedule(now_ + latency_, std::move(what)); }

    void tell(Time at, Event what)
    {
        now_ = at;
        const std::size_t kind = what.index();
        Step s = step(model_, {at, std::move(what)});
        model_ = std::move(s.next);
        if (verbose_) {
            QStringList asked;
            for (const Action& a : s.actions)
                asked << describe(a);
            qInfo("%5lld fact %zu -> phase %d, client %d,%d: %s", qlonglong(at.count()), kind, int(model_.phase),
                client_.x, client_.y, qPrintable(asked.join(u", ")));
        }
        for (const Action& a : s.actions)
            std::visit([this](const auto& action) { answer(action); }, a);
    }
    void tell(Event what) { tell(now_, std::move(what)); }

    Point offset() const { return {int(frame_.left), int(frame_.top)}; }
    void moveClient(Point to)
    {
        if (to == client_)
            return;
        client_ = to;
        tell(facts::Moved{to});
    }
    void resizeClient(Size to)
    {
        if (to == size_)
            return;
        size_ = to;
        tell(facts::Resized{to});
    }
    void take()
    {
        // The frame goes where the window asked its corner at the map.
        moveClient(placed_ + offset());
        if (wmState_ != u"no")
            tell(facts::WmState{true});
        if (states_)
            tell(facts::Stated{frame_});
    }

    // What the manager does by itself.
    void doing(const QStringList& w)
    {
        const auto n = [&](int i) { return i < w.size() ? w[i].toInt() : 0; };
        const QString& what = w[0];
        if (what == u"framed") {
            take();
        } else if (what == u"state") {
            frame_ = {double(n(1)), double(n(2)), double(n(3)), double(n(4))};
            tell(facts::Stated{frame_});
        } else if (what == u"maximise") {
            before_ = Rect{client_, size_};
            maximised_ = true;
            tell(facts::StateChanged{true, false});
            resizeClient({screen_.width - int(frame_.left + frame_.right), screen_.height - int(frame_.top + frame_.bottom)});
            moveClient(offset());
        } else if (what == u"minimise" || what == u"restore" || what == u"workspace") {
            tell(facts::StateChanged{maximised_, maximised_});
        } else if (what == u"move") {
            moveClient(client_ + Point{n(1), n(2)});
        } else if (what == u"resize") {
            resizeClient({n(1), n(2)});
        } else if (what == u"user-move") {
            const Point by{n(1), n(2)};
            for (int i = 1; i <= 4; ++i)
                schedule(now_ + Time(10 * i), [this, by] { moveClient(client_ + Point{by.x / 4, by.y / 4}); });
        } else if (what == u"screen") {
            screen_ = {n(1), n(2)};
        } else if (what == u"let-go") {
            if (states_)
                tell(facts::Stated{FrameExtents{0, 0, 0, 0}});
            tell(facts::LetGo{});
            moveClient(client_ - offset());  // the client where its frame stood
        } else if (what == u"arrive") {
            tell(facts::Arrived{});
            placed_ = client_;  // a new manager frames the client where it stands
            take();
        } else if (what == u"place") {
            moveClient({n(1), n(2)});
        } else if (what == u"answered") {
            tell(facts::Answered{});
        } else if (what == u"check") {
            tell(facts::Arrived{});
        } else if (what == u"frames") {
            placed_ = client_;
            take();
        } else if (what == u"wm-state") {
            tell(facts::WmState{w.value(1) == u"managed"});
        } else if (what == u"frame") {
            frame_ = {double(n(1)), double(n(2)), double(n(3)), double(n(4))};
        } else if (what == u"refuse") {
            refusing_ = n(1);
        } else {
            error = QStringLiteral("no such doing: ") + what;
        }
    }

    // What the manager does with what the window asks.
    void answer(const actions::SizeClient& a)
    {
        if (model_.phase == Phase::Placing)
            size_ = a.client;
        else
            soon([this, a] {
                if (!keepsMaximised() && !ignores())
                    resizeClient(a.client);
            });
    }
    void answer(const actions::PlaceBeforeShow& a) { placed_ = a.corner; }
    void answer(const actions::AskClient& a)
    {
        soon([this, a] {
            if (refused() || keepsMaximised() || ignores()) {
                tell(facts::Answered{});
                return;
            }
            resizeClient(a.asked.size);
            if (noticeBefore_)
                tell(facts::Answered{});
            if (clientStays_ != u"stays")
                moveClient(a.asked.corner);
            if (!noticeBefore_)
                tell(facts::Answered{});
        });
    }
    void answer(const actions::AskCorner& a)
    {
        soon([this, a] {
            if (!refused() && !ignores())
                moveClient(cornerToClient_ ? a.corner : a.corner + offset());
            tell(facts::Answered{});
        });
    }
    void answer(const actions::AskFrame&)
    {
        if (states_)
            soon([this] { tell(facts::Stated{frame_}); });
    }
    void answer(const actions::DropStates&)
    {
        if (!unmaximises_)
            return;
        soon([this] {
            maximised_ = false;
            tell(facts::StateChanged{false, true});
            resizeClient(before_.size);
            moveClient(before_.corner);
        });
    }
    void answer(const actions::Withdraw&)
    {
        mapped_ = false;
        if (wmState_ == u"yes")
            soon([this] { tell(facts::WmState{false}); });
    }
    void answer(const actions::MapAgain& a)
    {
        soon([this, a] {
            mapped_ = true;
            if (a.withoutDropped && maximised_) {
                maximised_ = false;
                tell(facts::StateChanged{false, true});
            }
            placed_ = client_ - offset();
            if (maximised_)
                return;
            resizeClient(model_.client);
            take();
        });
    }
    void answer(const actions::Start& a)
    {
        // One wait of each kind at a time: a later start puts it off.
        const int generation = ++bounds_[a.bound];
        schedule(now_ + a.after, [this, a, generation] {
            if (bounds_[a.bound] == generation)
                tell(facts::Passed{a.bound});
        });
    }
    bool keepsMaximised() const { return maximised_ && clientStays_ == u"stays-maximised"; }
    bool ignores() const { return clientStays_ == u"ignored"; }
    bool refused()
    {
        if (refusing_ <= 0)
            return false;
        --refusing_;
        return true;
    }

    const bool verbose_ = qEnvironmentVariableIsSet("VELKOR_TRACE_STEPS");  // each step said, to follow a trace
    Size screen_{1024, 768};
    FrameExtents frame_{0, 0, 0, 0};
    bool states_ = true, answers_ = true, cornerToClient_ = false, unmaximises_ = true;
    QString clientStays_ = QStringLiteral("client");
    QString wmState_ = QStringLiteral("yes");
    Time latency_{1};
    bool noticeBefore_ = false;
    std::vector<std::pair<Time, std::function<void()>>> script_;

    FrameModel model_;
    std::multimap<Time, std::function<void()>> queue_;
    Time now_{0};
    Point placed_, client_;
    Size size_;
    Rect before_;
    bool maximised_ = false, mapped_ = true;
    int refusing_ = 0;
    std::map<Bound, int> bounds_;
};

FrameModel shown(std::optional<FrameExtents> answer)
{
    FrameModel m = initialModel(Settings{{261, 198}, {381, 285}, {244, 160}, Rect{{0, 0}, {1024, 768}}});
    m = step(m, {Time(0), facts::Stated{answer}}).next;
    return step(m, {Time(0), facts::Shown{{381, 285}}}).next;
}

QString describe(const Action& a)
{
    return std::visit(
        [](const auto& x) -> QString {
            using A = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<A, actions::SizeClient>)
                return QStringLiteral("size %1x%2").arg(x.client.width).arg(x.client.height);
            else if constexpr (std::is_same_v<A, actions::PlaceBeforeShow>)
                return QStringLiteral("place %1,%2").arg(x.corner.x).arg(x.corner.y);
            else if constexpr (std::is_same_v<A, actions::AskClient>)
                return QStringLiteral("client %1,%2").arg(x.asked.corner.x).arg(x.asked.corner.y);
            else if constexpr (std::is_same_v<A, actions::AskCorner>)
                return QStringLiteral("corner %1,%2").arg(x.corner.x).arg(x.corner.y);
            else if constexpr (std::is_same_v<A, actions::AskFrame>)
                return QStringLiteral("ask frame");
            else if constexpr (std::is_same_v<A, actions::DropStates>)
                return QStringLiteral("drop");
            else if constexpr (std::is_same_v<A, actions::Withdraw>)
                return QStringLiteral("withdraw");
            else if constexpr (std::is_same_v<A, actions::MapAgain>)
                return x.withoutDropped ? QStringLiteral("map without") : QStringLiteral("map as it was");
            else
                return QStringLiteral("wait %1").arg(x.bound == Bound::Quiet ? u"quiet"
                        : x.bound == Bound::Restore                              ? u"restore"
                        : x.bound == Bound::Map                                  ? u"map"
                                                                                 : u"withdrawal");
        },
        a);
}

}  // namespace

class TestFrameModel : public QObject {
    Q_OBJECT

private slots:
    // answer: the frame answered before the show, if any | actions: what the
    // answer asked; a window made where it belongs is not placed there again
    void beforeShow_data()
    {
        QTest::addColumn<std::optional<FrameExtents>>("answer");
        QTest::addColumn<QStringList>("actions");
        // clang-format off
        QTest::newRow("no answer") << std::optional<FrameExtents>{} << QStringList{"size 261x198"};
        QTest::newRow("an empty frame") << std::optional<FrameExtents>{{0, 0, 0, 0}} << QStringList{"size 261x198"};
        QTest::newRow("a frame: the client within it")
            << std::optional<FrameExtents>{{1, 1, 20, 1}} << QStringList{"size 259x177", "place 381,285"};
        QTest::newRow("a frame leaving less than the controls need: centred for its size")
            << std::optional<FrameExtents>{{38, 38, 59, 38}} << QStringList{"size 244x160", "place 352,255"};
        // clang-format on
    }
    void beforeShow()
    {
        QFETCH(std::optional<FrameExtents>, answer);
        QFETCH(QStringList, actions);
        const FrameModel m = initialModel(Settings{{261, 198}, {381, 285}, {244, 160}, Rect{{0, 0}, {1024, 768}}});
        QStringList asked;
        for (const Action& a : step(m, {Time(0), facts::Stated{answer}}).actions)
            asked << describe(a);
        QCOMPARE(asked, actions);
    }

    // answer: the frame answered before the show, if any | facts: what comes
    // after the show, each "kind args" at its time | phase: the phase after the
    // last | actions: what the last asked, in order
    void oneStep_data()
    {
        using Facts = QList<std::pair<int, Event>>;
        QTest::addColumn<std::optional<FrameExtents>>("answer");
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QStringList>("actions");
        const FrameExtents f{1, 1, 20, 1};
        const std::optional<FrameExtents> none;
        // clang-format off
        QTest::newRow("the manager's reparenting move, no frame stated")
            << none << Facts{{2, facts::Moved{{383, 314}}}} << Phase::Taking << QStringList{"wait quiet"};
        QTest::newRow("taken once the manager's moves have stood")
            << none << Facts{{2, facts::Moved{{383, 314}}}, {52, facts::Passed{Bound::Quiet}}} << Phase::Settled << QStringList{};
        QTest::newRow("a frame stated after the map")
            << none << Facts{{5, facts::Stated{f}}} << Phase::Correcting
            << QStringList{"wait quiet", "size 259x177", "wait quiet", "client 382,305"};
        QTest::newRow("the answered frame stated again")
            << std::optional(f) << Facts{{5, facts::Stated{f}}} << Phase::Taking << QStringList{};
        QTest::newRow("a new frame once managed: taken once it stands")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Stated{FrameExtents{0, 0, 0, 0}}}}
            << Phase::Settled << QStringList{"wait quiet"};
        QTest::newRow("an empty frame while managed")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Stated{FrameExtents{0, 0, 0, 0}}},
                                        {120, facts::Passed{Bound::Quiet}}}
            << Phase::Correcting << QStringList{"wait quiet", "size 261x198", "wait quiet", "client 381,285"};
        QTest::newRow("a frame stated just before a maximise is never taken")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Stated{FrameExtents{0, 0, 19, 0}}},
                                        {72, facts::StateChanged{true, false}}, {73, facts::Moved{{0, 19}}}, {90, facts::StateChanged{false, true}},
                                        {91, facts::Moved{{382, 305}}}, {141, facts::Passed{Bound::Quiet}}}
            << Phase::Settled << QStringList{};
        QTest::newRow("an empty frame as the window is let go")
            << std::optional(f) << Facts{{5, facts::LetGo{}}, {6, facts::Stated{FrameExtents{0, 0, 0, 0}}}} << Phase::Released << QStringList{};
        QTest::newRow("a manager comes to a window none has taken: mapped again")
            << std::optional(f) << Facts{{5, facts::Arrived{}}} << Phase::Released << QStringList{"map as it was", "wait map", "ask frame", "wait quiet"};
        QTest::newRow("a map no manager took in time: asked again")
            << std::optional(f) << Facts{{250, facts::Passed{Bound::Map}}} << Phase::Taking << QStringList{"map as it was", "wait map"};
        QTest::newRow("a map asked again three times at most")
            << std::optional(f) << Facts{{250, facts::Passed{Bound::Map}}, {500, facts::Passed{Bound::Map}}, {750, facts::Passed{Bound::Map}},
                                        {1000, facts::Passed{Bound::Map}}} << Phase::Taking << QStringList{};
        QTest::newRow("a map a manager took: not asked again")
            << std::optional(f) << Facts{{20, facts::WmState{true}}, {250, facts::Passed{Bound::Map}}} << Phase::Taking << QStringList{};
        QTest::newRow("a manager comes to a window another has")
            << std::optional(f) << Facts{{5, facts::WmState{true}}, {6, facts::Arrived{}}} << Phase::Released << QStringList{"ask frame", "wait quiet"};
        QTest::newRow("an empty frame once a new manager has come")
            << std::optional(f) << Facts{{5, facts::LetGo{}}, {6, facts::WmState{true}}, {6, facts::Arrived{}}, {7, facts::Stated{FrameExtents{0, 0, 0, 0}}}}
            << Phase::Correcting << QStringList{"wait quiet", "size 261x198", "wait quiet", "client 381,285"};
        QTest::newRow("maximised: dropped and put back")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::StateChanged{true, false}}}
            << Phase::Correcting << QStringList{"wait quiet", "drop", "wait restore"};
        QTest::newRow("maximised, kept past the bound: the place asked all the same")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::StateChanged{true, false}},
                                        {120, facts::Passed{Bound::Restore}}}
            << Phase::Correcting << QStringList{"size 259x177", "wait quiet", "client 382,305"};
        QTest::newRow("maximised, restored where it stood")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::StateChanged{true, false}},
                                        {71, facts::Moved{{1, 20}}}, {90, facts::StateChanged{false, true}}, {91, facts::Moved{{382, 305}}}}
            << Phase::Settled << QStringList{};
        QTest::newRow("no frame: maximised, put back by the corner")
            << none << Facts{{5, facts::Moved{{383, 314}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::StateChanged{true, false}}}
            << Phase::Correcting << QStringList{"wait quiet", "drop", "wait restore"};
        QTest::newRow("no frame: restored elsewhere, put back by the corner")
            << none << Facts{{5, facts::Moved{{383, 314}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::StateChanged{true, false}},
                             {90, facts::StateChanged{false, true}}, {91, facts::Moved{{0, 0}}}}
            << Phase::Correcting << QStringList{"size 261x198", "wait quiet", "corner 381,285"};
        QTest::newRow("a user's move stands alone")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Moved{{400, 305}}}}
            << Phase::Settled << QStringList{"wait quiet"};
        QTest::newRow("a move just after a manager's change is put back")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Resized{{259, 178}}}, {75, facts::Moved{{0, 0}}}}
            << Phase::Correcting << QStringList{"size 259x177", "wait quiet", "client 382,305"};
        QTest::newRow("a notice of the size asked, the client not yet placed: the manager's silence judges it")
            << none << Facts{{2, facts::Moved{{9, 27}}}, {5, facts::Stated{f}}, {6, facts::Resized{{259, 177}}}, {6, facts::Answered{}}}
            << Phase::Correcting << QStringList{};
        QTest::newRow("a put-back the manager is silent on past the bound: asked again by the corner")
            << none << Facts{{2, facts::Moved{{9, 27}}}, {5, facts::Stated{f}}, {6, facts::Resized{{259, 177}}}, {6, facts::Answered{}},
                             {56, facts::Passed{Bound::Quiet}}}
            << Phase::Correcting << QStringList{"size 259x177", "wait quiet", "corner 381,285"};
        QTest::newRow("a new manager's refusals are its own: asked by the client's place again")
            << std::optional(f) << Facts{{5, facts::Moved{{382, 305}}}, {60, facts::Passed{Bound::Quiet}}, {70, facts::Resized{{300, 300}}},
                                        {71, facts::Moved{{0, 0}}}, {120, facts::Passed{Bound::Quiet}}, {170, facts::Passed{Bound::Quiet}},
                                        {220, facts::Passed{Bound::Quiet}}, {270, facts::Passed{Bound::Quiet}}, {300, facts::LetGo{}},
                                        {301, facts::Arrived{}}, {301, facts::Resized{{259, 177}}}, {302, facts::Stated{f}}}
            << Phase::Correcting << QStringList{"wait quiet", "size 259x177", "wait quiet", "client 382,305"};
        QTest::newRow("withdrawn, let go in time")
            << std::optional(f) << Facts{{5, facts::WmState{true}}, {6, facts::StateChanged{true, false}}, {56, facts::Passed{Bound::Restore}}, {57, facts::Answered{}}, {107, facts::Passed{Bound::Quiet}},
                                        {157, facts::Passed{Bound::Quiet}}, {207, facts::Passed{Bound::Quiet}}, {257, facts::Passed{Bound::Quiet}}, {260, facts::WmState{false}}}
            << Phase::Released << QStringList{"map without"};
        QTest::newRow("withdrawn, never let go: mapped as it was")
            << std::optional(f) << Facts{{5, facts::WmState{true}}, {6, facts::StateChanged{true, false}}, {56, facts::Passed{Bound::Restore}}, {57, facts::Answered{}}, {107, facts::Passed{Bound::Quiet}},
                                        {157, facts::Passed{Bound::Quiet}}, {207, facts::Passed{Bound::Quiet}}, {257, facts::Passed{Bound::Quiet}}, {1260, facts::Passed{Bound::Withdrawal}}}
            << Phase::Released << QStringList{"map as it was"};
        QTest::newRow("a manager keeping no WM_STATE: never withdrawn")
            << std::optional(f) << Facts{{6, facts::StateChanged{true, false}}, {56, facts::Passed{Bound::Restore}}, {57, facts::Answered{}}, {107, facts::Passed{Bound::Quiet}},
                                        {157, facts::Passed{Bound::Quiet}}, {207, facts::Passed{Bound::Quiet}}, {257, facts::Passed{Bound::Quiet}}}
            << Phase::Settled << QStringList{};
        // clang-format on
    }
    void oneStep()
    {
        using Facts = QList<std::pair<int, Event>>;
        QFETCH(std::optional<FrameExtents>, answer);
        QFETCH(Facts, facts);
        QFETCH(Phase, phase);
        QFETCH(QStringList, actions);
        FrameModel m = shown(answer);
        QStringList last;
        for (const auto& [at, what] : facts) {
            Step s = step(m, {Time(at), what});
            m = s.next;
            last.clear();
            for (const Action& a : s.actions)
                last << describe(a);
        }
        QCOMPARE(last, actions);
        QCOMPARE(m.phase, phase);
    }

    void replay_data()
    {
        QTest::addColumn<QString>("path");
        const QDir traces(QStringLiteral(VELKOR_TRACES_DIR));
        const QStringList names = traces.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name.chopped(4))) << traces.filePath(name);
    }
    void replay()
    {
        QFETCH(QString, path);
        Simulated manager(path);
        QVERIFY2(manager.error.isEmpty(), qPrintable(manager.error));
        QVERIFY2(manager.expected, "the trace expects nothing");
        QVERIFY2(manager.run(), "the model never settles");
        QVERIFY2(manager.error.isEmpty(), qPrintable(manager.error));
        QVERIFY(manager.mapped());
        const auto q = [](Point p) { return QPoint(p.x, p.y); };
        QCOMPARE(q(manager.client()), q(manager.expected->corner));
        QCOMPARE(QSize(manager.size().width, manager.size().height),
            QSize(manager.expected->size.width, manager.expected->size.height));
        if (manager.expectedFrame)
            QCOMPARE(q(manager.frameCorner()), q(*manager.expectedFrame));
    }
};

QTEST_GUILESS_MAIN(TestFrameModel)
#include "tst_frame_model.moc"
