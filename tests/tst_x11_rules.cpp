// What the program reads into a window manager's X11 properties, and what it
// writes back: property values in, the program's reading out.
#include "platform/x11_rules.h"

#include <QTest>

#include <vector>

using Values = std::vector<std::uint32_t>;
Q_DECLARE_METATYPE(Values)

namespace {

constexpr std::uint32_t kFunctions = 1 << 0, kDecorations = 1 << 1;
constexpr std::uint32_t kAll = 1 << 0;
constexpr std::uint32_t kResize = 1 << 1, kMove = 1 << 2, kMinimise = 1 << 3, kMaximise = 1 << 4, kClose = 1 << 5;
constexpr std::uint32_t kBorder = 1 << 1, kResizeHandle = 1 << 2, kTitle = 1 << 3, kMenu = 1 << 4,
                        kMinimiseBox = 1 << 5, kMaximiseBox = 1 << 6;

}  // namespace

class TestX11Rules : public QObject {
    Q_OBJECT

private slots:
    // current: _MOTIF_WM_HINTS as the toolkit left them (flags, functions,
    // decorations, input mode, status; any may be missing) | hints: what is written back
    void motifHintsWithholdResizeAndMaximise_data()
    {
        QTest::addColumn<Values>("current");
        QTest::addColumn<Values>("hints");
        // clang-format off
        QTest::newRow("none yet: all but resizing and maximising")
            << Values{}
            << Values{kFunctions | kDecorations, kAll | kResize | kMaximise, kAll | kResizeHandle | kMaximiseBox, 0, 0};
        QTest::newRow("a list of functions loses resize and maximise")
            << Values{kFunctions, kResize | kMove | kMinimise | kMaximise | kClose, 0, 0, 0}
            << Values{kFunctions | kDecorations, kMove | kMinimise | kClose, kAll | kResizeHandle | kMaximiseBox, 0, 0};
        QTest::newRow("a list of decorations loses the handle and the box")
            << Values{kDecorations, 0, kBorder | kResizeHandle | kTitle | kMenu | kMinimiseBox | kMaximiseBox, 0, 0}
            << Values{kFunctions | kDecorations, kAll | kResize | kMaximise, kBorder | kTitle | kMenu | kMinimiseBox, 0, 0};
        QTest::newRow("all but a list keeps them out of it")
            << Values{kFunctions | kDecorations, kAll | kClose, kAll | kMenu, 0, 0}
            << Values{kFunctions | kDecorations, kAll | kClose | kResize | kMaximise, kAll | kMenu | kResizeHandle | kMaximiseBox, 0, 0};
        QTest::newRow("input mode and status kept")
            << Values{kFunctions, kMove, 0, 2, 1}
            << Values{kFunctions | kDecorations, kMove, kAll | kResizeHandle | kMaximiseBox, 2, 1};
        QTest::newRow("a short property is filled in")
            << Values{kFunctions, kMove | kResize}
            << Values{kFunctions | kDecorations, kMove, kAll | kResizeHandle | kMaximiseBox, 0, 0};
        QTest::newRow("values beyond five are not read")
            << Values{kFunctions, kMove, 0, 0, 0, 77}
            << Values{kFunctions | kDecorations, kMove, kAll | kResizeHandle | kMaximiseBox, 0, 0};
        // clang-format on
    }
    void motifHintsWithholdResizeAndMaximise()
    {
        QFETCH(Values, current);
        QFETCH(Values, hints);
        const auto written = platform::x11::withoutResizeOrMaximise(current);
        QCOMPARE(Values(written.begin(), written.end()), hints);
    }

    // extents: _NET_FRAME_EXTENTS in device pixels | border: the window's X border |
    // ratio: the device pixel ratio | frame: left, right, top, bottom, border in the toolkit's pixels; empty: none
    void frameFromExtentsAndBorder_data()
    {
        QTest::addColumn<Values>("extents");
        QTest::addColumn<std::uint32_t>("border");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<double>>("frame");
        // clang-format off
        QTest::newRow("unscaled")              << Values{1, 1, 20, 1}   << 0u << 1.0  << QList<double>{1, 1, 20, 1, 0};
        QTest::newRow("at twice the scale")    << Values{2, 2, 40, 2}   << 0u << 2.0  << QList<double>{1, 1, 20, 1, 0};
        QTest::newRow("a fractional scale")    << Values{1, 1, 25, 1}   << 0u << 1.25 << QList<double>{0.8, 0.8, 20, 0.8, 0};
        QTest::newRow("a border and no frame") << Values{0, 0, 0, 0}    << 1u << 1.0  << QList<double>{1, 1, 1, 1, 1};
        QTest::newRow("a border round a frame, scaled") << Values{2, 2, 40, 2} << 2u << 2.0 << QList<double>{2, 2, 21, 2, 1};
        QTest::newRow("too few values")        << Values{1, 1, 20}      << 0u << 1.0  << QList<double>{};
        QTest::newRow("too many values")       << Values{1, 1, 20, 1, 5} << 0u << 1.0 << QList<double>{};
        QTest::newRow("no scale")              << Values{1, 1, 20, 1}   << 0u << 0.0  << QList<double>{};
        // clang-format on
    }
    void frameFromExtentsAndBorder()
    {
        QFETCH(Values, extents);
        QFETCH(std::uint32_t, border);
        QFETCH(double, ratio);
        QFETCH(QList<double>, frame);
        const auto read = platform::x11::frameOf(extents, border, ratio);
        QCOMPARE(read.has_value(), !frame.isEmpty());
        if (read)
            QCOMPARE((QList<double>{read->left, read->right, read->top, read->bottom, read->border}), frame);
    }

    // onRoot: _NET_SUPPORTING_WM_CHECK on the root | onItself: the same on the
    // window it names | live: the check window taken as a live manager's, or zero
    void checkWindowIsLiveWhenItNamesItself_data()
    {
        QTest::addColumn<Values>("onRoot");
        QTest::addColumn<Values>("onItself");
        QTest::addColumn<std::uint32_t>("live");
        // clang-format off
        QTest::newRow("a live manager")               << Values{0x400001} << Values{0x400001} << 0x400001u;
        QTest::newRow("left behind, window gone")     << Values{0x400001} << Values{}         << 0u;
        QTest::newRow("left behind, number reused")   << Values{0x400001} << Values{0x600007} << 0u;
        QTest::newRow("no manager")                   << Values{}         << Values{}         << 0u;
        QTest::newRow("a root naming no window")      << Values{0}        << Values{0}        << 0u;
        // clang-format on
    }
    void checkWindowIsLiveWhenItNamesItself()
    {
        QFETCH(Values, onRoot);
        QFETCH(Values, onItself);
        QFETCH(std::uint32_t, live);
        QCOMPARE(platform::x11::liveCheckWindow(onRoot, onItself), live);
    }
    // state: _NET_WM_STATE as the manager left it on the withdrawn window | written:
    // what the window writes before it is mapped again, without the maximised and
    // full screen atoms (here 20, 21, 22)
    void stateWrittenWithoutWhatTheManagerKept_data()
    {
        QTest::addColumn<Values>("state");
        QTest::addColumn<Values>("written");
        // clang-format off
        QTest::newRow("maximised both ways")          << Values{20, 21}         << Values{};
        QTest::newRow("one way")                      << Values{21}             << Values{};
        QTest::newRow("full screen")                  << Values{22}             << Values{};
        QTest::newRow("the rest kept in their order") << Values{30, 20, 31, 21, 32} << Values{30, 31, 32};
        QTest::newRow("none of them")                 << Values{30, 31}         << Values{30, 31};
        QTest::newRow("no state")                     << Values{}               << Values{};
        // clang-format on
    }
    void stateWrittenWithoutWhatTheManagerKept()
    {
        QFETCH(Values, state);
        QFETCH(Values, written);
        const Values dropped{20, 21, 22};
        QCOMPARE(platform::x11::withoutStates(state, dropped), written);
    }

    // wmState: WM_STATE's values (state, icon window); empty: none | letGo: the
    // manager has let the window go, so that it may be mapped again
    void windowLetGoOnceWithdrawnOrWithoutWmState_data()
    {
        QTest::addColumn<Values>("wmState");
        QTest::addColumn<bool>("letGo");
        // clang-format off
        QTest::newRow("withdrawn")      << Values{0, 0} << true;
        QTest::newRow("no WM_STATE")    << Values{}     << true;
        QTest::newRow("still normal")   << Values{1, 0} << false;
        QTest::newRow("iconic")         << Values{3, 0} << false;
        // clang-format on
    }
    void windowLetGoOnceWithdrawnOrWithoutWmState()
    {
        QFETCH(Values, wmState);
        QFETCH(bool, letGo);
        QCOMPARE(platform::x11::letGo(wmState), letGo);
    }

    // read: the request number of a property read | event: the sequence a
    // notice of a change carries | covered: the read's reply has the change
    void readAfterEventHasTheChange_data()
    {
        QTest::addColumn<std::uint32_t>("read");
        QTest::addColumn<std::uint16_t>("event");
        QTest::addColumn<bool>("covered");
        // clang-format off
        QTest::newRow("read after the change")          << 0x120u   << std::uint16_t(0x11f)  << true;
        QTest::newRow("read as the change came")        << 0x120u   << std::uint16_t(0x120)  << false;
        QTest::newRow("read before the change")         << 0x120u   << std::uint16_t(0x130)  << false;
        QTest::newRow("read past the wrap")             << 0x10002u << std::uint16_t(0xfffe) << true;
        QTest::newRow("change past the wrap")           << 0x1fffeu << std::uint16_t(0x0002) << false;
        QTest::newRow("numbers past 16 bits, in order") << 0x30120u << std::uint16_t(0x011f) << true;
        // clang-format on
    }
    void readAfterEventHasTheChange()
    {
        QFETCH(std::uint32_t, read);
        QFETCH(std::uint16_t, event);
        QFETCH(bool, covered);
        QCOMPARE(platform::x11::readAfterEvent(read, event), covered);
    }
};

QTEST_APPLESS_MAIN(TestX11Rules)

#include "tst_x11_rules.moc"
