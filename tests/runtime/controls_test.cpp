// The control models' events and ranges, as every tool relies on them: a handler runs only for a
// real change, values stay within their range, an index names an item or nothing.

#include <gtest/gtest.h>

#include <string>

#include "controls/controls.h"

namespace tarnwick {
namespace {

TEST(Controls, HandlersRunOnlyForARealChange) {
    int changes = 0, clicks = 0, optionClicks = 0;
    TextBox box("Box", "a");
    box.onChange = [&] { ++changes; };
    box.setText("a");
    box.setText("b");
    EXPECT_EQ(changes, 1);

    CheckBox check("Check", "Use");
    check.onClick = [&] { ++clicks; };
    check.setValue(0);
    check.setValue(1);
    check.setValue(1);
    EXPECT_EQ(clicks, 1);

    ScrollBar bar("Bar", 0, 10, 5);
    bar.onChange = [&] { ++changes; };
    bar.setValue(5);
    bar.setValue(20);  // clamped to 10: one change
    bar.setValue(10);
    EXPECT_EQ(bar.value(), 10);
    EXPECT_EQ(changes, 2);
    bar.setValue(-3);
    EXPECT_EQ(bar.value(), 0);

    // An option button's click runs when it is selected, not when another one deselects it.
    OptionGroup group;
    OptionButton first("First", "1"), second("Second", "2");
    group.add(first);
    group.add(second);
    first.onClick = [&] { ++optionClicks; };
    first.setValue(true);
    first.setValue(false);
    first.setValue(true);
    second.setValue(true);
    EXPECT_FALSE(first.value());
    EXPECT_EQ(optionClicks, 2);
}

TEST(Controls, TypingAndTheCaretStayWithinTheBox) {
    TextBox box("Box");
    box.setReadOnly(true);
    box.type("typed");
    EXPECT_EQ(box.text(), "");
    box.setReadOnly(false);
    box.setText("abcdef");
    box.setSelStart(99);
    EXPECT_EQ(box.selStart(), 6);
    box.setText("ab");
    EXPECT_EQ(box.selStart(), 2);
}

TEST(Controls, ListIndexesNameAnItemOrNothing) {
    ComboBox combo("Combo");
    for (const char* item : {"44100", "22050"}) combo.addItem(item);
    int comboClicks = 0;
    combo.onClick = [&] { ++comboClicks; };
    combo.setText("22050");
    EXPECT_EQ(combo.listIndex(), 1);
    combo.setText("8000");
    EXPECT_EQ(combo.listIndex(), -1);
    combo.setListIndex(2);  // no such item
    EXPECT_EQ(combo.listIndex(), -1);
    EXPECT_EQ(comboClicks, 0);
    combo.setListIndex(0);
    EXPECT_EQ(combo.text(), "44100");
    EXPECT_EQ(comboClicks, 1);

    ListBox list("List");
    for (const char* item : {"a", "b", "c"}) list.addItem(item);
    list.setListIndex(3);
    EXPECT_EQ(list.listIndex(), -1);
    list.setListIndex(2);
    list.removeItem(2);  // the selected last item goes: the new last one is selected
    EXPECT_EQ(list.listIndex(), 1);
}

TEST(Controls, AProgressBarsNewRangeTakesItsValueAlong) {
    ProgressBar bar("Bar", 0, 100, 80);
    bar.setRange(0, 50);
    EXPECT_EQ(bar.value(), 50);
}

TEST(Controls, RaisingAWindowUndoesItsMinimising) {
    Window w;
    w.setMinimized(true);
    w.raise();
    EXPECT_FALSE(w.isMinimized());
}

}  // namespace
}  // namespace tarnwick
