/*
 * Tests that a ViewManager turns a Window model into Qt widgets and keeps the two in step both
 * ways. Each test drives the widgets with key events sent straight to them, or with calls the
 * operator's actions would make, then checks the model's values, the widgets and how many times
 * each handler ran. The model is also changed in code and the widgets are checked afterwards. The
 * FormViewTest fixture builds one TestWindow, puts a ViewManager over it and shows it, so the
 * widgets exist before the test body runs. testApp() is called before any widget is made.
 */
#include "ui/form_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <functional>
#include <stdexcept>

#include "runtime/virtual_runtime.h"
#include "ui/test_app.h"
#include "ui/view_manager.h"

using namespace tarnwick;

namespace {

// A window with one control of every kind, counting the handlers the view may run.
struct TestWindow : Window {
    // Text1 accepts only digits when typed and carries a tool tip. Text2 is given a QPlainTextEdit
    // in the view, as the multi-line tests find, and its typing turns into capitals.
    TextBox Text1{"Text1", "", "Numbers only", TypingStyle::DigitsOnly};
    TextBox Text2{"Text2", "", "", TypingStyle::Capitals, true};
    CheckBox Check1{"Check1", "Tick me"};
    CommandButton Command1{"Command1", "Go"};
    // The constructor adds both option buttons to this group, which makes a click on one clear the
    // other.
    OptionGroup group;
    OptionButton Option1{"Option1", "One"};
    OptionButton Option2{"Option2", "Two"};
    // Range 0 to 100, starting at 50; a model value of 500 is shown clamped to 100.
    ScrollBar HScroll1{"HScroll1", 0, 100, 50};
    ComboBox Combo1{"Combo1"};
    ListBox List1{"List1"};
    // Markup in the caption must show as written, because labels are plain text.
    Label Label1{"Label1", "<b>W1AW</b>"};

    // Each handler bumps one of these, so a test can tell whether an action ran its handler once,
    // twice or not at all.
    int textChanges = 0, checkClicks = 0, presses = 0, optionClicks = 0, scrolls = 0, comboChanges = 0,
        listClicks = 0;

    TestWindow() {
        using namespace layout;
        // The options join the group before the layout places them in their frame.
        group.add(Option1);
        group.add(Option2);
        Text1.onChange = [this] { ++textChanges; };
        Check1.onClick = [this] { ++checkClicks; };
        Command1.onClick = [this] { ++presses; };
        Option1.onClick = [this] { ++optionClicks; };
        Option2.onClick = [this] { ++optionClicks; };
        HScroll1.onChange = [this] { ++scrolls; };
        Combo1.onChange = [this] { ++comboChanges; };
        List1.onClick = [this] { ++listClicks; };
        // Two tabs: the More page is not the current one, yet the tests still find widgets for its
        // controls.
        layout_ = {tabs({tab("Main", {row({caption("Digits"), ctl(Text1)}), ctl(Text2), ctl(Check1), ctl(Command1)}),
                         tab("More", {frame("Pick", {ctl(Option1), ctl(Option2)}), ctl(HScroll1), ctl(Combo1),
                                      ctl(List1), ctl(Label1)})}),
                   stretch()};
        setWindowCaption("Test window");
    }
};

// Turns a widget's QString into std::string so it compares against the expected const char*
// values.
std::string str(const QString& q) { return q.toStdString(); }

// Key code 0 with a text makes each event a typed character only. sendEvent delivers
// synchronously, so the model has changed by the time this returns.
void typeKeys(QWidget* w, const QString& keys) {
    for (QChar ch : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &release);
    }
}

// Declared after win, the manager is destroyed first, so it unhooks from a window that still
// exists.
class FormViewTest : public ::testing::Test {
protected:
    FormViewTest() {
        testApp();
        views = std::make_unique<ViewManager>(std::vector<Window*>{&win});
        // The window is shown after the manager exists; only then is a view built for it.
        win.setVisible(true);
    }
    template <class W>
    W* widget(const Control& c) {
        // qobject_cast gives null for the wrong widget kind, so a control given an unexpected
        // widget fails its ASSERT_NE.
        FormView* v = views->viewFor(win);
        return v ? qobject_cast<W*>(v->widgetFor(c)) : nullptr;
    }

    TestWindow win;
    std::unique_ptr<ViewManager> views;
};

TEST(ViewManagerTest, BuildsViewOnlyWhenShownAndFollowsTheModel) {
    testApp();
    TestWindow win;
    ViewManager views({&win});
    EXPECT_EQ(views.viewFor(win), nullptr) << "a hidden window needs no widgets";

    // Showing the model window is what makes the manager build its view.
    win.setVisible(true);
    FormView* view = views.viewFor(win);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "Test window");

    win.setWindowCaption("Renamed");
    EXPECT_EQ(view->windowTitle(), "Renamed");
    EXPECT_EQ(view->windowIconText(), "Renamed") << "the name a task bar shows";
    win.setVisible(false);
    EXPECT_FALSE(view->isVisible());
    win.setVisible(true);
    EXPECT_EQ(views.viewFor(win), view) << "showing again reuses the view";
    EXPECT_TRUE(view->isVisible());
}

TEST(ViewManagerTest, WindowsStandWhereTheirSettingsPutThemAndKeepTheOperatorsMoves) {
    testApp();
    TestWindow win;
    // At 15 twips to a pixel, 1500 and 3000 become 100 and 200.
    win.setPosition(1500, 3000);  // twips, 15 to a pixel
    ViewManager views({&win});
    win.setVisible(true);
    FormView* view = views.viewFor(win);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pos(), QPoint(100, 200));
    // The move is written back to the model: 40 and 60 pixels are 600 and 900 twips.
    view->move(40, 60);  // the operator drags the window
    EXPECT_DOUBLE_EQ(win.left(), 600);
    EXPECT_DOUBLE_EQ(win.top(), 900);
}

TEST(ViewManagerTest, LeavesNoHooksBehind) {
    testApp();
    TestWindow win;
    {
        ViewManager views({&win});
        win.setVisible(true);
        // The view hooks itself into the model while the manager lives, and the manager's
        // destruction must clear that hook.
        ASSERT_TRUE(win.Text1.viewChanged);
    }
    EXPECT_FALSE(win.Text1.viewChanged);
    EXPECT_FALSE(win.windowChanged);
    // Changing the model after the manager is gone must not reach the deleted view.
    win.Text1.setText("1");  // no view to reach any more
    win.setVisible(false);
}

TEST_F(FormViewTest, TypingAppliesTheTypingStyleAndEachChangeRunsOnce) {
    auto* edit = widget<QLineEdit>(win.Text1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toolTip(), "Numbers only");

    // The "a" is refused, so only "4" and "42" count as changes, which makes two.
    typeKeys(edit, "4a2");
    EXPECT_EQ(win.Text1.text(), "42");
    EXPECT_EQ(edit->text(), "42") << "the dropped letter must not stay on screen";
    EXPECT_EQ(win.textChanges, 2) << "the letter changed nothing, and the view adds no change of its own";

    // A change made in code runs onChange as well, and it keeps the space and letter the style
    // would refuse when typed.
    win.Text1.setText("7 s");
    EXPECT_EQ(edit->text(), "7 s");
    EXPECT_EQ(win.textChanges, 3);
    // With the caret after "7", "5" goes in and "x" is dropped: "75 s", one more change.
    edit->setCursorPosition(1);
    typeKeys(edit, "5x");
    EXPECT_EQ(win.Text1.text(), "75 s") << "the style applies to the typing, not to what code put there";
    EXPECT_EQ(win.textChanges, 4);
}

void pressKey(QWidget* w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST_F(FormViewTest, ARefusedKeyLeavesADigitsBoxAsItWasAndAnEmptiedBoxWaitsForTheModel) {
    auto* edit = widget<QLineEdit>(win.Text1);
    ASSERT_NE(edit, nullptr);
    // The model's own rule for this box: emptied, it reads "0".
    win.Text1.onChange = [this] {
        ++win.textChanges;
        if (win.Text1.text().empty()) win.Text1.setText("0");
    };
    win.Text1.setText("15");
    const int changes = win.textChanges;
    // With everything selected, a refused key must leave the text, the selection and the change
    // count as they were.
    edit->selectAll();
    typeKeys(edit, "a");
    EXPECT_EQ(win.Text1.text(), "15");
    EXPECT_EQ(edit->text(), "15");
    EXPECT_EQ(edit->selectedText(), "15") << "the selection is still there to type over";
    EXPECT_EQ(win.textChanges, changes) << "nothing changed";
    typeKeys(edit, "7");
    EXPECT_EQ(win.Text1.text(), "7");

    // Emptied by the operator, the box takes what the model puts there; the fill is typed over.
    edit->selectAll();
    // Backspace empties the box, and the handler refills it with "0". Typing then gives "12", not
    // "012", so the fill is replaced rather than kept.
    pressKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(win.Text1.text(), "0");
    EXPECT_EQ(edit->text(), "0");
    typeKeys(edit, "12");
    EXPECT_EQ(win.Text1.text(), "12");

    // A box without a rule of its own stays empty.
    win.Text1.onChange = nullptr;
    edit->selectAll();
    pressKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(win.Text1.text(), "");
    EXPECT_EQ(edit->text(), "");
}

TEST_F(FormViewTest, TypingStopsAtTheBoxLimitButCodeTextIsShownWhole) {
    auto* edit = widget<QLineEdit>(win.Text1);
    EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Centring and the limit are set before the long text, to show that the limit does not cut
    // text set in code.
    win.Text1.setCentred(true);
    win.Text1.setMaxLength(3);
    win.Text1.setText("12345");  // from a settings file: kept and shown whole
    EXPECT_EQ(edit->text(), "12345");
    EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << "a small number box is centred";
    win.Text1.setText("");
    // Typing into the emptied box stops at three characters.
    typeKeys(edit, "98765");
    EXPECT_EQ(win.Text1.text(), "987");
    // The model's own typing keeps the same limit: "4321" yields "432".
    win.Text1.type("4321");
    EXPECT_EQ(win.Text1.text(), "432");
}

TEST_F(FormViewTest, MultiLineBoxKeepsWindowLineBreaks) {
    auto* edit = widget<QPlainTextEdit>(win.Text2);
    ASSERT_NE(edit, nullptr);
    // The model keeps "\r\n", while the widget shows a single "\n".
    win.Text2.setText("one\r\ntwo");
    EXPECT_EQ(edit->toPlainText(), "one\ntwo");

    edit->moveCursor(QTextCursor::End);
    // The Capitals style turns the typed "x" into "X" in the model.
    typeKeys(edit, "x");
    EXPECT_EQ(win.Text2.text(), "one\r\ntwoX");
    EXPECT_EQ(edit->toPlainText(), "one\ntwoX");
}

TEST_F(FormViewTest, EnterReachesTheModelPasswordsAreMaskedAndTheModelMovesTheCaret) {
    auto* edit = widget<QLineEdit>(win.Text1);
    int enters = 0;
    // Return reaches onKeyPress as key code 13.
    win.Text1.onKeyPress = [&](int key) { enters += key == 13; };
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &enter);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    // The echo mode is checked after a further change to the text, which the view has to redraw.
    win.Text1.setMasked(true);
    win.Text1.setText("9");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    auto* pane = widget<QPlainTextEdit>(win.Text2);
    win.Text2.setText("one\r\ntwo\r\nthree");
    pane->moveCursor(QTextCursor::Start);
    // A start past the end puts the caret at the end of the shown text.
    win.Text2.setSelStart(10000);  // beyond the end: the end
    EXPECT_EQ(pane->textCursor().position(), pane->toPlainText().size());
    // Model offset 5 counts "\r\n" as two characters, while on screen it is one, so the caret
    // lands at 4.
    win.Text2.setSelStart(5);  // "one\r\n" is "one\n" on screen
    EXPECT_EQ(pane->textCursor().position(), 4);
}

TEST_F(FormViewTest, ClicksReachTheModelAndTheModelReachesTheButtons) {
    auto* check = widget<QCheckBox>(win.Check1);
    ASSERT_NE(check, nullptr);
    check->click();
    EXPECT_EQ(win.Check1.value(), 1);
    EXPECT_EQ(win.checkClicks, 1);
    // Value 2 shows as partially checked, and the next operator click turns it into 1, ticked. The
    // total of 3 means setValue(2) and that click together ran the handler twice.
    win.Check1.setValue(2);
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    check->click();  // the operator's click turns grey into ticked
    EXPECT_EQ(win.Check1.value(), 1);
    EXPECT_EQ(check->checkState(), Qt::Checked);
    EXPECT_EQ(win.checkClicks, 3);

    widget<QPushButton>(win.Command1)->click();
    EXPECT_EQ(win.presses, 1);

    auto* one = widget<QRadioButton>(win.Option1);
    auto* two = widget<QRadioButton>(win.Option2);
    one->click();
    two->click();
    EXPECT_TRUE(win.Option2.value());
    EXPECT_FALSE(win.Option1.value());
    EXPECT_FALSE(one->isChecked());
    // Clicking the selected option again keeps it selected and runs no handler, so optionClicks
    // stays at 2.
    two->click();  // clicking the selected option leaves it selected
    EXPECT_TRUE(two->isChecked());
    EXPECT_EQ(win.optionClicks, 2);
}

TEST_F(FormViewTest, SliderComboAndListBindBothWays) {
    auto* slider = widget<QSlider>(win.HScroll1);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 50);
    // The widget's move to 70 and the model's clamped 500 each count as one change, which makes
    // two.
    slider->setValue(70);  // as an arrow or a track click would
    EXPECT_EQ(win.HScroll1.value(), 70);
    win.HScroll1.setValue(500);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(win.scrolls, 2);

    // Dragging the thumb scrolls without a change; the release is the change, once.
    int drags = 0;
    win.HScroll1.onScroll = [&] { ++drags; };
    // While the thumb is held, each position runs onScroll (30, then 35) but no onChange; the
    // release sets 35 and counts one change.
    slider->setSliderDown(true);
    slider->setSliderPosition(30);
    slider->setSliderPosition(35);
    EXPECT_EQ(win.scrolls, 2);
    slider->setSliderDown(false);
    EXPECT_EQ(win.HScroll1.value(), 35);
    EXPECT_EQ(drags, 2);
    EXPECT_EQ(win.scrolls, 3);

    // Arrows and track clicks step as the model says.
    win.HScroll1.setSteps(5, 25);
    EXPECT_EQ(slider->singleStep(), 5);
    EXPECT_EQ(slider->pageStep(), 25);
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(win.HScroll1.value(), 10);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(win.HScroll1.value(), 15);
    EXPECT_EQ(win.scrolls, 5);

    auto* combo = widget<QComboBox>(win.Combo1);
    ASSERT_NE(combo, nullptr);
    win.Combo1.addItem("Alpha");
    win.Combo1.addItem("Bravo");
    EXPECT_EQ(combo->count(), 2);
    // Emitting activated stands in for a pick from the list. With the typed "X" that follows, this
    // comes to two changes.
    emit combo->activated(1);  // the operator picks from the list
    EXPECT_EQ(win.Combo1.listIndex(), 1);
    EXPECT_EQ(win.Combo1.text(), "Bravo");
    EXPECT_EQ(combo->currentText(), "Bravo");
    typeKeys(combo->lineEdit(), "X");
    EXPECT_EQ(win.Combo1.text(), "BravoX");
    EXPECT_EQ(combo->count(), 2) << "typing adds no item";
    EXPECT_EQ(win.comboChanges, 2);

    auto* list = widget<QListWidget>(win.List1);
    ASSERT_NE(list, nullptr);
    for (const char* s : {"K1ABC", "W2XYZ", "G3QQQ"}) win.List1.addItem(s);
    EXPECT_EQ(list->count(), 3);
    // A current-row change counts as the operator's click. Removing row 2 in code moves the
    // current row to 1 and runs no click.
    list->setCurrentRow(2);  // as a click would
    EXPECT_EQ(win.List1.listIndex(), 2);
    EXPECT_EQ(win.listClicks, 1);
    win.List1.removeItem(2);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(win.listClicks, 1) << "a model change runs no click";
}

// An editable combo box (the recorder's rate, device and line boxes) shows the model's text and
// selection whatever the model holds, and what the operator types or picks is the model's.
TEST_F(FormViewTest, AnEditableComboShowsWhateverItsModelHolds) {
    auto* combo = widget<QComboBox>(win.Combo1);
    ASSERT_NE(combo, nullptr);
    ComboBox& model = win.Combo1;
    // Each case changes the model, then checks that the text, the index and the whole item list
    // match on both sides.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* text;
        int index;
    } cases[] = {
        {"the list filled", [&] { for (const char* s : {"8000", "11025", "44100"}) model.addItem(s); }, "", -1},
        {"a text in the list", [&] { model.setText("11025"); }, "11025", 1},
        {"a text not in the list", [&] { model.setText("22050"); }, "22050", -1},
        {"an item picked by code", [&] { model.setListIndex(2); }, "44100", 2},
        {"no item, the text kept", [&] { model.setListIndex(-1); }, "44100", -1},
        {"an empty text", [&] { model.setText(""); }, "", -1},
        {"a text, then the list emptied under it", [&] { model.setText("8000"); model.clear(); }, "8000", -1},
        {"the list filled again under a text", [&] { for (const char* s : {"16000", "8000"}) model.addItem(s); },
         "8000", -1},
        {"another list of as many items", [&] { model.clear(); model.addItem("32000"); model.addItem("48000"); },
         "8000", -1},
    };
    // The cases run in order, each starting from the state the one before left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_EQ(model.text(), c.text);
        ASSERT_EQ(model.listIndex(), c.index);
        EXPECT_EQ(str(combo->lineEdit()->text()), c.text);
        EXPECT_EQ(combo->currentIndex(), c.index);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        QStringList items;
        for (const std::string& s : model.items()) items << QString::fromStdString(s);
        EXPECT_EQ(shown, items);
    }

    // The other way: typing an item's text selects it, typing anything else or emptying the box
    // selects none, a pick from the list takes its text.
    struct Typed {
        // Backspaces are sent first, then the keys. From "8000" with items "32000" and "48000":
        // "80003" matches nothing, one backspace gives "8000" (still no item), four more empty the
        // box, and "48000" selects index 1.
        int backspaces;
        const char* keys;
        const char* text;
        int index;
    } typed[] = {{0, "3", "80003", -1}, {1, "", "8000", -1}, {4, "", "", -1}, {0, "48000", "48000", 1}};
    model.setText("8000");
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::to_string(t.backspaces) + " back, then " + t.keys);
        for (int i = 0; i < t.backspaces; ++i) {
            QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QCoreApplication::sendEvent(combo->lineEdit(), &back);
        }
        typeKeys(combo->lineEdit(), t.keys);
        EXPECT_EQ(model.text(), t.text);
        EXPECT_EQ(model.listIndex(), t.index);
        EXPECT_EQ(str(combo->lineEdit()->text()), t.text);
    }
    // Picking item 0 from the list puts its text "32000" in the model and in the box.
    emit combo->activated(0);
    EXPECT_EQ(model.text(), "32000");
    EXPECT_EQ(model.listIndex(), 0);
    EXPECT_EQ(str(combo->lineEdit()->text()), "32000");
}

TEST_F(FormViewTest, LabelsArePlainTextAndFollowColourAndState) {
    auto* label = widget<QLabel>(win.Label1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>W1AW</b>");
    // Every QLabel the view builds, captions and frame titles included, uses plain text.
    for (QLabel* l : views->viewFor(win)->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);

    // The tool tip's markup is escaped, so "<img ...>" shows as text.
    win.Label1.setToolTip("<img src=x> from the net");
    win.Label1.setText("K1ABC");  // any change redraws the control
    EXPECT_EQ(label->text(), "K1ABC");
    EXPECT_TRUE(label->toolTip().contains("&lt;img src=x&gt;")) << label->toolTip().toStdString();

    win.Label1.setForeColour(kRed);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    win.Label1.setForeColour(kGreen);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0xC0, 0));

    // Held to a width in twips (a bar that grows), the label is exactly that wide with its caption centred.
    win.Label1.setWidth(50 * 57.8);
    EXPECT_EQ(label->width(), 193);
    EXPECT_EQ(label->minimumWidth(), 193);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    // A width of 0 gives a maximum width of 0, so the bar takes no room.
    win.Label1.setWidth(0);
    EXPECT_EQ(label->maximumWidth(), 0) << "an empty bar";
    win.Label1.setWidth(100 * 57.8);
    EXPECT_EQ(label->maximumWidth(), 385);

    // Enabled and visible follow the model on the widgets.
    win.Command1.setEnabled(false);
    win.Check1.setVisible(false);
    EXPECT_FALSE(widget<QPushButton>(win.Command1)->isEnabled());
    EXPECT_TRUE(widget<QCheckBox>(win.Check1)->isHidden());
}

// A label keeps the largest size its text has needed: a count whose digits change keeps its room,
// any other change of the same length is measured again.
TEST_F(FormViewTest, ALabelTakesTheRoomOfItsWidestText) {
    // "1111" and "8888" have the same length, and the label still fits the second. "WWWW" needs
    // more room than "1111" did. The shorter "12 KB" keeps the widest room seen.
    auto* label = widget<QLabel>(win.Label1);
    ASSERT_NE(label, nullptr);
    win.Label1.setText("Filesize: 1111 KB");
    const int narrow = label->width();
    win.Label1.setText("Filesize: 8888 KB");
    EXPECT_EQ(label->text(), "Filesize: 8888 KB");
    EXPECT_GE(label->width(), label->sizeHint().width());
    win.Label1.setText("Filesize: WWWW KB");
    EXPECT_GT(label->width(), narrow);
    EXPECT_GE(label->width(), label->sizeHint().width());
    const int wide = label->width();
    win.Label1.setText("Filesize: 12 KB");
    EXPECT_EQ(label->width(), wide);
}

TEST_F(FormViewTest, CloseBoxAsksTheModel) {
    FormView* view = views->viewFor(win);
    bool allow = false;
    // The model's answer decides the close: false keeps both the model and the view shown.
    win.onCloseRequest = [&] { return allow; };
    view->close();
    EXPECT_TRUE(win.isVisible());
    EXPECT_TRUE(view->isVisible());

    allow = true;
    view->close();
    // After an allowed close, setVisible(true) must show the view again.
    EXPECT_FALSE(win.isVisible()) << "the model learns the window went, so showing it again is a change";
    EXPECT_FALSE(view->isVisible());
    win.setVisible(true);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(FormViewTest, EscapeClosesOnlyTheWindowsClosedThatWay) {
    FormView* view = views->viewFor(win);
    int asked = 0;
    win.onCloseRequest = [&] {
        ++asked;
        return true;
    };
    auto* box = widget<QLineEdit>(win.Text1);
    // Escape does nothing until the window is set to close on it.
    pressKey(box, Qt::Key_Escape);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(view->isVisible());
    win.setClosesOnEscape(true);
    // The Escape goes to the box, not the window, and it still closes through the same question to
    // the model.
    pressKey(box, Qt::Key_Escape);  // pressed in a box of the window, as it usually is
    EXPECT_EQ(asked, 1) << "the close box's way: the model is asked";
    EXPECT_FALSE(win.isVisible());
    EXPECT_FALSE(view->isVisible());
}

TEST_F(FormViewTest, ASliderShowsItsValueInItsToolTipAsItMoves) {
    auto* slider = widget<QSlider>(win.HScroll1);
    ASSERT_NE(slider, nullptr);
    // The tool tip shows the current value, and during a drag it follows the thumb.
    EXPECT_EQ(slider->toolTip(), "50");
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // an arrow key
    EXPECT_EQ(slider->toolTip(), "51");
    slider->setSliderDown(true);  // a drag
    slider->setSliderPosition(80);
    EXPECT_EQ(slider->toolTip(), "80");
    slider->setSliderDown(false);
    win.HScroll1.setToolTip("Gain");
    win.HScroll1.setValue(10);
    // A tool tip of the model's own comes first, with the value on the next line.
    EXPECT_EQ(slider->toolTip(), "Gain\n10");
}

TEST(ScreenPlace, AWindowOpensWithinTheScreenAndLeavesAFullScreenItNeverAskedFor) {
    testApp();
    TestWindow far;
    // At 15 twips to a pixel this is -2000, 13333 pixels: far off any screen, so the view must
    // move its whole frame inside the available area.
    far.setPosition(-30000, 200000);  // settings from a larger screen
    ViewManager views({&far});
    far.setVisible(true);
    FormView* view = views.viewFor(far);
    ASSERT_NE(view, nullptr);
    const QRect avail = view->screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(view->frameGeometry())) << "the frame, title bar and all, on the screen";

    // A window manager may show a fixed window it takes for a screen-sized one in full screen, its title
    // bar and close box gone: the window goes back to its own size.
    view->setWindowState(Qt::WindowFullScreen);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isFullScreen());
}

TEST_F(FormViewTest, AFailingHandlerIsReportedOnceWhileItRepeats) {
    // The VirtualRuntime's clock sets when held repeats get written.
    VirtualRuntime rt;
    // The "\r\n" in the message is written escaped, so each report stays on one line.
    win.Command1.onClick = [] { throw std::runtime_error("no host\r\nbye"); };
    testing::internal::CaptureStderr();
    // Five failures: the first is written, and the other four are held and counted.
    for (int i = 0; i < 5; ++i) widget<QPushButton>(win.Command1)->click();
    // Advancing 61,000 on the runtime's clock, past the minute, lets the next failure write the
    // held count, then its own line.
    rt.advance(61'000);
    widget<QPushButton>(win.Command1)->click();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR Command1: no host\\r\\nbye\n"
              "ERROR Command1: no host\\r\\nbye (repeated 4 times)\n"
              "ERROR Command1: no host\\r\\nbye\n")
        << "written once, the held repeats counted a minute on";
}

}  // namespace
