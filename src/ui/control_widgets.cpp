#include "ui/control_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "recorder/dsp/picture.h"
#include "runtime/runtime.h"
#include "ui/accessibility.h"
#include "ui/page_view.h"
#include "ui/pane_mirror.h"
#include "ui/picture_widget.h"

namespace tarnwick {

QString toDisplay(const std::string& s) {
    QString q = qs(s);
    q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return q;
}

QString plainToolTip(const std::string& s) {
    QString tip = toDisplay(s);
    if (!Qt::mightBeRichText(tip)) return tip;
    return QStringLiteral("<qt>") + tip.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</qt>");
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Captions may carry text from the network: never let it be read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

void guarded(const Control& c, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        diagError(c.name(), e.what());
    } catch (...) {
        diagError(c.name(), "unknown failure");
    }
}

namespace {

// A widget's text back in the window's line breaks.
std::string fromDisplay(const QString& q) {
    QString t = q;
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t.toStdString();
}

// The box's new text after the operator's edit, with the typing style applied to what was typed
// only: text that code or a settings load put there keeps its letters. The edit is the part between
// the unchanged start and the unchanged end.
std::string typedText(const TextBox& tb, const QString& shown, bool multiLine) {
    const QString before = multiLine ? toDisplay(tb.text()) : qs(tb.text());
    const qsizetype most = std::min(before.size(), shown.size());
    qsizetype head = 0;
    while (head < most && before[head] == shown[head]) ++head;
    if (head > 0 && shown[head - 1].isHighSurrogate()) --head;
    qsizetype tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == shown[shown.size() - 1 - tail]) ++tail;
    if (tail > 0 && shown[shown.size() - tail].isLowSurrogate()) --tail;
    auto model = [multiLine](const QString& q) { return multiLine ? fromDisplay(q) : q.toStdString(); };
    return model(shown.left(head)) + applyTypingStyle(tb.style(), model(shown.mid(head, shown.size() - head - tail))) +
           model(shown.right(tail));
}

// The typed part of an edit: what stands between the part of the box's text that kept its start and
// the part that kept its end.
QString insertedPart(const QString& before, const QString& after) {
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < most && before[head] == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    return after.mid(head, after.size() - head - tail);
}

// A box whose typing style refuses a key loses only that key: the box keeps its text and its
// selection, rather than the key replacing the selection and then being dropped, which emptied the
// box. Text that code or settings put in the box is never judged.
class RefusedKeys : public QValidator {
public:
    RefusedKeys(const TextBox& box, QObject* parent) : QValidator(parent), box_(box) {}
    State validate(QString& input, int&) const override {
        if (box_.style() == TypingStyle::Any) return Acceptable;
        const QString typed = insertedPart(qs(box_.text()), input);
        if (typed.isEmpty()) return Acceptable;
        return applyTypingStyle(box_.style(), typed.toStdString()).empty() ? Invalid : Acceptable;
    }

private:
    const TextBox& box_;
};

// A box that takes typing, or a read-out, which is also no stop on the operator's way through the
// window with Tab.
void takesTyping(QLineEdit& w, bool typing) {
    w.setReadOnly(!typing);
    w.setFocusPolicy(typing ? Qt::StrongFocus : Qt::ClickFocus);
}

// A box with a character limit is as wide as that many characters (a 2-digit box stays small) up to
// a point; boxes without one share the row's room.
constexpr int kWidestContentBox = 600;  // pixels: wider texts scroll inside their box

// A box without a limit is at least as wide as its text (up to a point), so a help sentence shows
// whole; it shares any further room of its row.
void fitContent(QLineEdit* w) {
    const QFontMetrics fm(w->font());
    const QMargins m = w->textMargins();
    const int want = std::min(fm.horizontalAdvance(w->text()) + m.left() + m.right() + 12, kWidestContentBox);
    if (w->minimumWidth() != want) w->setMinimumWidth(want);
}

void sizeToLimit(QLineEdit* w, int chars) {
    if (chars <= 0) {
        w->setMaximumWidth(QWIDGETSIZE_MAX);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fitContent(w);
        return;
    }
    const QFontMetrics fm(w->font());
    const int text = fm.horizontalAdvance(QString(std::max(chars, 2), QLatin1Char('0'))) +
                     (chars > 8 ? 0 : fm.horizontalAdvance(QLatin1Char('W')) - fm.horizontalAdvance(QLatin1Char('0')));
    const QMargins m = w->textMargins();
    const int width = std::min(text + m.left() + m.right() + 12, kWidestContentBox);  // the frame and the caret's room
    w->setFixedWidth(width);
    w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// How long a read-only pane gathers what arrives before it shows it.
constexpr int kPaneBatchMs = 50;

// A log pane or any box of several lines.
ControlWidget makeTextPane(TextBox& tb, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QPlainTextEdit(parent);
    w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A log pane's lines would otherwise pile up in the undo history.
    if (tb.lineLimit() > 0) w->setUndoRedoEnabled(false);
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [w, &tb, input = hooks.input] {
        input([&] { tb.setText(typedText(tb, w->toPlainText(), true)); });
    });
    auto mirror = std::make_shared<PaneMirror>(*w, tb);
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &tb, mirror] {
        w->setReadOnly(tb.readOnly());
        mirror->sync();
    };
    // A pane the operator cannot type into takes what arrives in batches: a burst of lines is put
    // in, and painted, once. One the operator types into follows at once, so an edit is always read
    // against what the box shows.
    auto* batch = new QTimer(w);
    batch->setSingleShot(true);
    batch->setInterval(kPaneBatchMs);
    QObject::connect(batch, &QTimer::timeout, w, hooks.refresh);
    made.quickChange = [&tb, batch, refresh = hooks.refresh] {
        if (!tb.readOnly())
            refresh();
        else if (!batch->isActive())
            batch->start();
    };
    return made;
}

// A box of one line, or a read-out.
ControlWidget makeTextBox(TextBox& tb, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QLineEdit(parent);
    // Read-only from the start, so that a screen reader is never told of an editable box.
    takesTyping(*w, !tb.readOnly());
    w->setValidator(new RefusedKeys(tb, w));
    QObject::connect(w, &QLineEdit::textEdited, w, [w, &tb, input = hooks.input](const QString& t) {
        const std::string typed = typedText(tb, t, false);
        input([&] { tb.setText(typed); });
        // The operator emptied the box and the model filled it again ("0"): the fill is selected, so
        // the next key replaces it instead of being added to it.
        if (typed.empty() && !tb.text().empty() && w->text() == qs(tb.text())) w->selectAll();
    });
    QObject::connect(w, &QLineEdit::returnPressed, w, [&tb, input = hooks.input] { input([&] { tb.keyPress(13); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &tb] {
        if (w->isReadOnly() != tb.readOnly()) {
            takesTyping(*w, !tb.readOnly());
            // A screen reader learns that the box now takes typing, or no longer does.
            renewAccessibility(w);
        }
        w->setEchoMode(tb.masked() ? QLineEdit::Password : QLineEdit::Normal);
        const Qt::Alignment align = tb.centred() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        if (w->alignment() != align) w->setAlignment(align);
        const QString text = qs(tb.text());
        // The limit holds for typing; a longer text from code or settings is shown whole.
        const int limit = tb.maxLength() > 0 ? std::max<int>(tb.maxLength(), text.size()) : (1 << 30);
        if (w->maxLength() != limit) {
            w->setMaxLength(limit);
            sizeToLimit(w, tb.maxLength());
        }
        if (w->text() == text) return;
        // Keep the caret where the operator was typing when the model drops a character.
        const int pos = w->cursorPosition() - static_cast<int>(w->text().size() - text.size());
        w->setText(text);
        if (tb.maxLength() <= 0) fitContent(w);
        if (w->hasFocus()) w->setCursorPosition(std::clamp<int>(pos, 0, static_cast<int>(text.size())));
    };
    return made;
}

ControlWidget makeCheckBox(CheckBox& cb, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QCheckBox(parent);
    QObject::connect(w, &QCheckBox::clicked, w, [&cb, input = hooks.input] { input([&] { cb.click(); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &cb] {
        w->setText(qs(cb.caption()));
        // Grey is a state code sets; the operator's click only toggles between off and on.
        w->setTristate(cb.value() == 2);
        w->setCheckState(cb.value() == 1 ? Qt::Checked : cb.value() == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    };
    return made;
}

ControlWidget makeOptionButton(OptionButton& ob, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QRadioButton(parent);
    // The model's option groups decide what excludes what, not the widgets' parents.
    w->setAutoExclusive(false);
    QObject::connect(w, &QRadioButton::clicked, w, [&ob, input = hooks.input] { input([&] { ob.setValue(true); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &ob] {
        w->setText(qs(ob.caption()));
        w->setChecked(ob.value());
    };
    return made;
}

ControlWidget makeCommandButton(CommandButton& btn, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QPushButton(parent);
    QObject::connect(w, &QPushButton::clicked, w, [&btn, input = hooks.input] { input([&] { btn.click(); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &btn] { w->setText(qs(btn.caption())); };
    return made;
}

// The slider's value in its tool tip, under the tool tip the model gives it.
QString sliderTip(const ScrollBar& sb) {
    const QString value = QString::number(sb.value());
    return sb.toolTip().empty() ? value : plainToolTip(sb.toolTip() + "\n" + value.toStdString());
}

// The operator moved the slider: its value shows beside the thumb as it goes.
void showValueAtThumb(QSlider& w) {
    QStyleOptionSlider opt;
    opt.initFrom(&w);
    opt.orientation = w.orientation();
    opt.minimum = w.minimum();
    opt.maximum = w.maximum();
    opt.sliderPosition = w.sliderPosition();
    opt.upsideDown = w.invertedAppearance() != (w.orientation() == Qt::Vertical);
    const QRect thumb = w.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &w);
    QToolTip::showText(w.mapToGlobal(thumb.bottomRight()), w.toolTip(), &w);
}

ControlWidget makeScrollBar(ScrollBar& sb, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QSlider(Qt::Horizontal, parent);
    // Dragging the thumb scrolls and its release is the change; arrows, track clicks and keys change
    // the value.
    QObject::connect(w, &QSlider::sliderMoved, w, [&sb, input = hooks.input](int v) { input([&] { sb.scroll(v); }); });
    QObject::connect(w, &QSlider::sliderReleased, w, [&sb, input = hooks.input] { input([&] { sb.endScroll(); }); });
    QObject::connect(w, &QSlider::valueChanged, w, [w, &sb, input = hooks.input](int v) {
        if (!w->isSliderDown()) input([&] { sb.setValue(v); });
        showValueAtThumb(*w);
    });
    ControlWidget made;
    made.widget = w;
    made.toolTip = [&sb] { return sliderTip(sb); };
    made.refreshValue = [w, &sb] {
        const Qt::Orientation o = sb.vertical() ? Qt::Vertical : Qt::Horizontal;
        if (w->orientation() != o) {
            w->setOrientation(o);
            if (sb.vertical()) w->setMinimumHeight(120);
        }
        // An upright bar has its minimum at the top; Qt's at the bottom.
        w->setInvertedAppearance((sb.min() > sb.max()) != sb.vertical());
        w->setInvertedControls(sb.vertical());
        w->setRange(std::min(sb.min(), sb.max()), std::max(sb.min(), sb.max()));
        w->setSingleStep(sb.smallChange());
        w->setPageStep(sb.largeChange());
        w->setValue(sb.value());
    };
    return made;
}

ControlWidget makeProgressBar(ProgressBar& pb, QWidget* parent) {
    auto* w = new QProgressBar(parent);
    w->setTextVisible(false);
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &pb] {
        w->setRange(std::min(pb.min(), pb.max()), std::max(pb.min(), pb.max()));
        w->setValue(pb.value());
    };
    return made;
}

bool sameItems(const std::vector<std::string>& model, const QStringList& shown) {
    if (static_cast<qsizetype>(model.size()) != shown.size()) return false;
    for (std::size_t i = 0; i < model.size(); ++i)
        if (qs(model[i]) != shown[static_cast<qsizetype>(i)]) return false;
    return true;
}

QStringList toList(const std::vector<std::string>& items) {
    QStringList l;
    l.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& s : items) l << qs(s);
    return l;
}

ControlWidget makeComboBox(ComboBox& co, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QComboBox(parent);
    w->setEditable(true);
    // The model owns the list: Enter must not add the typed text, nor a completer rewrite it.
    w->setInsertPolicy(QComboBox::NoInsert);
    w->setCompleter(nullptr);
    QObject::connect(w, &QComboBox::activated, w, [&co, input = hooks.input](int i) { input([&] { co.setListIndex(i); }); });
    QObject::connect(w->lineEdit(), &QLineEdit::textEdited, w,
                     [&co, input = hooks.input](const QString& t) { input([&] { co.setText(t.toStdString()); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &co] {
        QStringList shown;
        for (int i = 0; i < w->count(); ++i) shown << w->itemText(i);
        if (!sameItems(co.items(), shown)) {
            w->clear();
            w->addItems(toList(co.items()));
        }
        if (w->currentIndex() != co.listIndex()) w->setCurrentIndex(co.listIndex());
        if (w->currentText() != qs(co.text())) w->setEditText(qs(co.text()));
    };
    return made;
}

ControlWidget makeListBox(ListBox& lb, QWidget* parent, const ControlHooks& hooks) {
    auto* w = new QListWidget(parent);
    QObject::connect(w, &QListWidget::currentRowChanged, w,
                     [&lb, input = hooks.input](int row) { input([&] { lb.setListIndex(row); }); });
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [w, &lb] {
        QStringList shown;
        for (int i = 0; i < w->count(); ++i) shown << w->item(i)->text();
        if (!sameItems(lb.items(), shown)) {
            w->clear();
            w->addItems(toList(lb.items()));
        }
        if (w->currentRow() != lb.listIndex()) w->setCurrentRow(lb.listIndex());
    };
    return made;
}

// A window that draws: the picture paints what its model drew.
ControlWidget makePicture(Picture& pic, QWidget* parent) {
    auto* w = new PictureWidget(pic, parent);
    ControlWidget made;
    made.widget = w;
    // Each drawing step of a display tick reports a change; the widget folds them into one repaint,
    // and the picture's shown and enabled state follow it.
    made.refreshValue = [w] { w->pictureChanged(); };
    made.quickChange = [w, &pic] {
        w->pictureChanged();
        if (w->isHidden() == pic.visible()) w->setVisible(pic.visible());
        if (w->isEnabled() != pic.enabled()) w->setEnabled(pic.enabled());
    };
    return made;
}

// True when `after` needs the room `before` took: the same text but for digits turned into other
// digits, in a font whose digits are all equally wide (as in nearly every font).
bool sameRoom(const QLabel& w, const QString& before, const QString& after) {
    if (before.size() != after.size()) return false;
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !(digit(before[i]) && digit(after[i]))) return false;
    // Whether a font's digits are equally wide is asked of each font once: a counter changes often.
    static std::vector<std::pair<QFont, bool>> known;
    const QFont font = w.font();
    for (const auto& [f, even] : known)
        if (f == font) return even;
    const QFontMetrics fm(font);
    const int zero = fm.horizontalAdvance(QLatin1Char('0'));
    bool even = true;
    for (char d = '1'; d <= '9'; ++d) even = even && fm.horizontalAdvance(QLatin1Char(d)) == zero;
    if (known.size() > 64) known.clear();
    known.emplace_back(font, even);
    return even;
}

// After a change of its text from `before`, a label keeps the largest size it has had, as a fixed
// size: a text that changes often (a counter, a status line) then repaints the label alone instead of
// laying out the whole window again on every change. A count that only changed its digits needs no
// measuring at all.
void keepLargestRoom(QLabel& w, const QString& before) {
    if (w.minimumSize() == w.maximumSize() && sameRoom(w, before, w.text())) return;
    const QSize size = w.sizeHint().expandedTo(w.minimumSize());
    if (size != w.minimumSize() || size != w.maximumSize()) w.setFixedSize(size);
}

// A label for a sentence that may be long: it asks for the room of the whole sentence, takes what its
// row gives, and shows as much as that holds, shortened with "...". One line always, so a fixed window
// never grows a scroll bar for it.
class ShortenedLabel : public QLabel {
public:
    explicit ShortenedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setSentence(const QString& sentence) {
        if (sentence == sentence_) return;
        sentence_ = sentence;
        updateGeometry();
        shorten();
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(sentence_) + 2 * margin() + 4, QLabel::minimumSizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("...")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        shorten();
    }

private:
    void shorten() {
        const QString shown = fontMetrics().elidedText(sentence_, Qt::ElideRight, contentsRect().width());
        if (text() != shown) QLabel::setText(shown);
    }
    QString sentence_;
};

// A label, or any control without input of its own: its caption as plain text.
ControlWidget makeLabel(Control& c, QWidget* parent) {
    ControlWidget made;
    auto* label = dynamic_cast<Label*>(&c);
    if (label && label->shortened()) {
        auto* w = new ShortenedLabel(parent);
        made.widget = w;
        made.refreshValue = [w, &c] { w->setSentence(toDisplay(c.caption())); };
        return made;
    }
    auto* w = plainLabel({}, parent);
    made.widget = w;
    made.refreshValue = [w, &c, label] {
        const QString text = toDisplay(c.caption());
        if (label && label->width() >= 0) {
            // A label held to a width (a bar that grows): its caption centred in that width.
            if (w->text() != text) w->setText(text);
            if (w->alignment() != Qt::AlignCenter) w->setAlignment(Qt::AlignCenter);
            const int px = qRound(label->width() / kTwipsPerPixel);
            if (w->minimumWidth() != px || w->maximumWidth() != px) w->setFixedWidth(px);
            const int height = w->sizeHint().height();
            if (w->minimumHeight() != height || w->maximumHeight() != height) w->setFixedHeight(height);
            return;
        }
        const QString before = w->text();
        if (before == text) return;
        w->setText(text);
        keepLargestRoom(*w, before);
    };
    return made;
}

}  // namespace

ControlWidget makeControlWidget(Control& c, QWidget* parent, const ControlHooks& hooks) {
    if (auto* tb = dynamic_cast<TextBox*>(&c))
        return tb->multiLine() ? makeTextPane(*tb, parent, hooks) : makeTextBox(*tb, parent, hooks);
    if (auto* cb = dynamic_cast<CheckBox*>(&c)) return makeCheckBox(*cb, parent, hooks);
    if (auto* ob = dynamic_cast<OptionButton*>(&c)) return makeOptionButton(*ob, parent, hooks);
    if (auto* btn = dynamic_cast<CommandButton*>(&c)) return makeCommandButton(*btn, parent, hooks);
    if (auto* sb = dynamic_cast<ScrollBar*>(&c)) return makeScrollBar(*sb, parent, hooks);
    if (auto* pb = dynamic_cast<ProgressBar*>(&c)) return makeProgressBar(*pb, parent);
    if (auto* co = dynamic_cast<ComboBox*>(&c)) return makeComboBox(*co, parent, hooks);
    if (auto* lb = dynamic_cast<ListBox*>(&c)) return makeListBox(*lb, parent, hooks);
    if (auto* pic = dynamic_cast<Picture*>(&c)) return makePicture(*pic, parent);
    if (auto* pv = dynamic_cast<PageView*>(&c)) return makePageView(*pv, parent, hooks);
    return makeLabel(c, parent);
}

}  // namespace tarnwick
