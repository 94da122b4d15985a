#include "accessibility.h"

#include "table_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>
#include <vector>

namespace ui {
namespace {

// Workaround(Qt 6.4.2, 6.8.2): the toolkit's combo-box interface names a box by its text, ignoring a buddy and setAccessibleName() alike, so a reader that does not follow relations never says its label.
// Around: QAccessibleComboBox, the toolkit's own interface for QComboBox
// Stale: tests/tst_accessibility.cpp "toolkitNamesABoxByItsText" fails when it is no longer needed; "组合框1" row of mainWindowControls when it stops working
// This one describes the box as the toolkit's does, but named by its label; its
// text stays its value.
class LabelledComboBox final : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }

    // The list first, then the field.
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    // The box passes its focus on to the field, which the reader follows there.
    QAccessibleInterface* focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QLineEdit* field = box()->lineEdit();
        if (field && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
            return child(1);
        return nullptr;
    }

    // What a reader says of the box: it can be typed in, and its list drops down
    // (the toolkit's own says editable only from Qt 6.8 on, and never collapsed).
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = box()->isEditable();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString label = QAccessibleWidget::text(t);  // its own name, else its label's text
            return label.isEmpty() ? value() : label;
        }
        case QAccessible::Value:
            return value();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    QString localizedActionDescription(const QString& action) const override
    {
        return isDropAction(action) ? QComboBox::tr("Open the combo box selection popup") : QString();
    }

    void doAction(const QString& action) override
    {
        if (!isDropAction(action))
            return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    QString value() const { return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText(); }
    static bool isDropAction(const QString& action) { return action == showMenuAction() || action == pressAction(); }
};

// Asked for each class of an object, most derived first, until one answers; the
// class name is not needed, since the object itself says what it is.
QAccessibleInterface* tableWindowAccessibles(const QString&, QObject* object)
{
    // Left to itself the toolkit shows a top-level widget as an anonymous client area.
    if (auto* window = dynamic_cast<TableWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (auto* box = qobject_cast<QComboBox*>(object); box && dynamic_cast<TableWindow*>(box->window()))
        return new LabelledComboBox(box);
    return nullptr;
}

bool isNamedByItsRow(Kind kind)
{
    return kind == Kind::ComboBox || kind == Kind::Slider;
}

bool isRowLabel(const Entry& entry)
{
    const auto* settings = std::get_if<TextSettings>(&entry.settings);
    return (entry.kind == Kind::Label || entry.kind == Kind::TransparentLabel) && settings && !settings->text.empty();
}

// How far a label's right edge lies from the control's left edge, or -1 when the
// label does not stand on the control's row to its left.
int distanceOnTheLeft(Rect label, Rect control)
{
    const bool sameRow = label.top < control.top + control.height && control.top < label.top + label.height;
    if (!sameRow || label.left >= control.left)
        return -1;
    return std::abs(control.left - (label.left + label.width));
}

// For each entry, the index of the label that names it, or -1.
std::vector<int> rowLabels(std::span<const Entry> entries)
{
    const int count = int(entries.size());
    std::vector<int> label(entries.size(), -1), distance(entries.size(), -1);
    for (int c = 0; c < count; ++c) {
        if (!isNamedByItsRow(entries[c].kind))
            continue;
        for (int l = 0; l < count; ++l) {
            if (!isRowLabel(entries[l]))
                continue;
            const int d = distanceOnTheLeft(entries[l].rect, entries[c].rect);
            if (d >= 0 && (label[c] < 0 || d < distance[c])) {
                label[c] = l;
                distance[c] = d;
            }
        }
    }
    // A label has one buddy: of the controls that chose it, the nearest, ties to the first made.
    for (int c = 0; c < count; ++c)
        for (int other = 0; other < count && label[c] >= 0; ++other)
            if (other != c && label[other] == label[c]
                && (distance[other] < distance[c] || (distance[other] == distance[c] && other < c)))
                label[c] = -1;
    return label;
}

}  // namespace

void installTableWindowAccessibles()
{
    // Installed after the toolkit's own factory, so that it is asked first.
    static const bool installed = (QAccessible::installFactory(&tableWindowAccessibles), true);
    (void)installed;
}

void labelControlsByTheirRows(std::span<const Entry> entries, std::span<QWidget* const> controls)
{
    const std::vector<int> labels = rowLabels(entries);
    for (std::size_t c = 0; c < labels.size(); ++c) {
        auto* label = labels[c] >= 0 ? qobject_cast<QLabel*>(controls[std::size_t(labels[c])]) : nullptr;
        if (!label)
            continue;
        // A buddy would turn an '&' of the plain text into a mnemonic, hide it and
        // give Alt a key; such a label only lends its text.
        if (label->text().contains(u'&'))
            controls[c]->setAccessibleName(label->text());
        else
            label->setBuddy(controls[c]);
    }
}

}  // namespace ui
