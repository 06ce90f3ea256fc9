#include "ui/form_view.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "recorder/dsp/picture.h"
#include "ui/accessibility.h"
#include "ui/control_widgets.h"

namespace tarnwick {

unsigned int qtRgbFromColour(Colour c) {
    const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return qRgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

namespace {

// A text as a screen reader's name: on one line, without the marks of keyboard mnemonics ("&Mute"),
// blanks run together, and a label's closing colon ("Length :") left off.
QString cleanName(const std::string& s, bool mnemonics, bool label) {
    QString q = toDisplay(s);
    if (mnemonics) {
        QString out;
        for (qsizetype i = 0; i < q.size(); ++i) {
            if (q[i] == QLatin1Char('&') && i + 1 < q.size()) ++i;
            out += q[i];
        }
        q = out;
    }
    q = q.simplified();
    if (label)
        while (q.endsWith(QLatin1Char(':'))) q = q.chopped(1).trimmed();
    return q;
}

// Whether a text says something: a caption of blanks or punctuation (":", "...") names nothing.
bool hasWord(const std::string& s) {
    for (QChar ch : qs(s))
        if (ch.isLetterOrNumber()) return true;
    return false;
}

// Whether a label's text can name a control: a counter or a percentage ("60", "0%") cannot.
bool hasLetter(const std::string& s) {
    for (QChar ch : qs(s))
        if (ch.isLetter()) return true;
    return false;
}

// Controls the operator works, and the progress bars that tell how far a piece of work has come:
// they need a name of their own. Labels and pictures only show.
bool needsName(const Control& c) {
    return dynamic_cast<const TextBox*>(&c) || dynamic_cast<const CheckBox*>(&c) ||
           dynamic_cast<const OptionButton*>(&c) || dynamic_cast<const CommandButton*>(&c) ||
           dynamic_cast<const ScrollBar*>(&c) || dynamic_cast<const ComboBox*>(&c) ||
           dynamic_cast<const ListBox*>(&c) || dynamic_cast<const ProgressBar*>(&c);
}

bool showsOwnCaption(const Control& c) {
    return dynamic_cast<const CheckBox*>(&c) || dynamic_cast<const OptionButton*>(&c) ||
           dynamic_cast<const CommandButton*>(&c);
}

// The text of a label item: a declared caption or a label control.
const std::string& labelText(const LayoutItem& item) {
    return item.kind == LayoutItem::Kind::Caption ? item.text : item.control->caption();
}

bool isLabelItem(const LayoutItem& item) {
    if (item.kind == LayoutItem::Kind::Caption) return hasLetter(item.text);
    return item.kind == LayoutItem::Kind::Control && item.control && !needsName(*item.control) &&
           !dynamic_cast<const Picture*>(item.control) && hasLetter(item.control->caption());
}

// A control that holds a value the operator reads off it (a box, a slider, a list): a label right
// after it is its unit ("Minute", "ms").
bool holdsValue(const LayoutItem& item) {
    return item.kind == LayoutItem::Kind::Control && item.control && needsName(*item.control) &&
           !showsOwnCaption(*item.control);
}

// Hands the operator's right mouse button on a control's widget to the control's model.
class RightClickFilter : public QObject {
public:
    RightClickFilter(Control& c, QObject* parent) : QObject(parent), control_(c) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress ||
            static_cast<QMouseEvent*>(event)->button() != Qt::RightButton || !control_.onRightClick)
            return QObject::eventFilter(watched, event);
        guarded(control_, control_.onRightClick);
        return true;
    }

private:
    Control& control_;
};

}  // namespace

struct FormView::Binding : ControlWidget {
    Control* control = nullptr;
    // Set while the widget is written from the model; input handlers stay quiet meanwhile.
    bool refreshing = false;
    Colour fore = kDefaultColour, back = kDefaultColour;
    // How the control is named for a screen reader (none for labels and pictures), and, for a label,
    // the controls its caption names.
    const Naming* naming = nullptr;
    std::vector<Binding*> labelled;
};

FormView::FormView(Window& window, QWidget* parent) : QWidget(parent), window_(window) {
    installAccessibility();
    // The content scrolls when the window is taller or wider than the screen, so no button is ever
    // out of reach.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    outer->addWidget(area);
    content_ = new QWidget(area);
    auto* top = new QVBoxLayout(content_);
    top->setContentsMargins(6, 4, 6, 4);
    top->setSpacing(2);
    layouts_.push_back(top);
    planNames(window_.layoutItems(), window_.windowCaption());
    build(window_.layoutItems(), top, content_);
    area->setWidget(content_);
    std::map<const Control*, Binding*> byControl;
    for (auto& b : bindings_) byControl[b->control] = b.get();
    for (auto& b : bindings_) {
        auto it = names_.find(b->control);
        if (it == names_.end()) continue;
        b->naming = &it->second;
        if (it->second.from != Naming::From::Label) continue;
        // The label before a box is its buddy: a screen reader reads it as the box's label.
        QLabel* label = nullptr;
        if (it->second.labelItem) {
            label = captionLabels_[it->second.labelItem];
        } else if (auto lb = byControl.find(it->second.label); lb != byControl.end()) {
            label = qobject_cast<QLabel*>(lb->second->widget);
            lb->second->labelled.push_back(b.get());
        }
        if (label) label->setBuddy(b->widget);
    }
    for (auto& b : bindings_) {
        Binding* raw = b.get();
        refresh(*raw);
        if (raw->quickChange)
            raw->control->viewChanged = raw->quickChange;
        else
            raw->control->viewChanged = [this, raw] { refresh(*raw); };
        raw->control->viewPaintNow = [w = raw->widget] { w->repaint(); };
    }
    setWindowTitle(qs(window_.windowCaption()));
    // The name the desktop gives the window where only a short one fits (a task-bar button).
    setWindowIconText(qs(window_.windowCaption()));
    if (window_.frameStyle() != Window::FrameStyle::Normal)
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (window_.isModal()) setWindowModality(Qt::ApplicationModal);
    // Qt opens a window at two thirds of the screen at most; a window that fits opens whole.
    resize(sizeHint());
    applyPosition();
}

QSize FormView::sizeHint() const {
    // The whole content where the screen allows, else as much of it as the screen holds.
    QSize want = content_->sizeHint() + QSize(2, 2);
    if (const QScreen* sc = screen()) want = want.boundedTo(sc->availableGeometry().size() - QSize(16, 48));
    return want;
}

QPoint FormView::withinScreen(QPoint framePos) const {
    const QScreen* sc = screen();
    if (!sc) return framePos;
    const QRect avail = sc->availableGeometry();
    // Before the window manager has framed the window its frame is not known: a title bar's height
    // and a thin border stand for it.
    const QRect outerNow = frameGeometry(), inner = geometry();
    QMargins frame(inner.left() - outerNow.left(), inner.top() - outerNow.top(), outerNow.right() - inner.right(),
                   outerNow.bottom() - inner.bottom());
    if (frame.isNull()) {
        const int border = 4;
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    }
    const QSize outer = size().grownBy(frame);
    // A window's position is where its frame begins; a window larger than the screen keeps its title
    // bar in reach, at the top left.
    return {std::clamp(framePos.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - outer.width())),
            std::clamp(framePos.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - outer.height()))};
}

void FormView::applyPosition() {
    // The window opens on the screen with its frame, its title bar and close box in reach, wherever
    // settings made on a larger screen put it.
    const QPoint want =
        withinScreen(QPoint(qRound(window_.left() / kTwipsPerPixel), qRound(window_.top() / kTwipsPerPixel)));
    if (pos() == want) return;
    applyingPosition_ = true;
    move(want);
    applyingPosition_ = false;
}

void FormView::showEvent(QShowEvent* event) {
    // Shown the first time: the widgets are styled now and the window's screen is known, so the
    // size the content asks for is the one it will have.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Layouts keep the sizes their widgets asked for before they were styled (the pages behind a
        // tab's first page until they are shown): have every widget measured again now, so the
        // window opens at its whole size and at its tallest page, without scroll bars.
        content_->ensurePolished();
        for (QWidget* w : content_->findChildren<QWidget*>()) w->updateGeometry();
        for (QLayout* l : content_->findChildren<QLayout*>()) l->invalidate();
        resize(sizeHint());
        applyPosition();
        if (window_.frameStyle() == Window::FrameStyle::FixedTool) setFixedSize(size());
        // Where the layout puts everything is known once the first show has been laid out.
        if (window_.frameStyle() == Window::FrameStyle::SizableTool)
            QTimer::singleShot(0, this, [this] { keepDesign(); });
    }
    QWidget::showEvent(event);
}

void FormView::keepDesign() {
    if (designSize_.isValid() || content_->width() <= 0 || content_->height() <= 0) return;
    designSize_ = content_->size();
    for (QWidget* w : placed_) design_.emplace_back(w, w->geometry());
    // The layout put each widget where it fits whole, some at the least room they can do with (a
    // button's height, one beside a box that took the rest of the row). Everything scales alike, so
    // any smaller and labels and buttons would be cut and overlap: this first size is the smallest.
    // A window manager that does not heed it has the content scroll instead.
    content_->setMinimumSize(designSize_);
    setMinimumSize(size());
    // From now on the widgets are placed by scaling, not by the layouts; labels keep the size their
    // text needs, everything else takes the size it is scaled to.
    for (QLayout* l : layouts_) l->setEnabled(false);
    for (QWidget* w : placed_)
        if (!qobject_cast<QLabel*>(w)) {
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
    content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    content_->installEventFilter(this);
}

void FormView::placeAgain() {
    if (!designSize_.isValid() || placingAgain_) return;
    placingAgain_ = true;
    // Once the change under way is over: it may show or hide several controls.
    QTimer::singleShot(0, this, [this] {
        placingAgain_ = false;
        // The layouts place everything at the first size once more, where each control has its room,
        // and that is the design from then on, scaled to the present size. Laid out at a larger size
        // they would keep buttons and boxes at their own heights, which taken back to the first size
        // would be cut.
        for (QLayout* l : layouts_) {
            l->setEnabled(true);
            l->invalidate();
        }
        // The content's own layout into the first size, then each frame's into the room it was given.
        layouts_.front()->setGeometry(QRect(QPoint(0, 0), designSize_));
        for (QLayout* l : layouts_)
            if (l != layouts_.front() && l->parent()->isWidgetType()) l->activate();
        for (auto& [w, r] : design_) r = w->geometry();
        for (QLayout* l : layouts_) l->setEnabled(false);
        scaleToSize();
    });
}

void FormView::scaleToSize() {
    // A minimised window, or one with no size, has nothing to scale to.
    if (!designSize_.isValid() || isMinimized() || content_->width() <= 0 || content_->height() <= 0) return;
    const double rw = static_cast<double>(content_->width()) / designSize_.width();
    const double rh = static_cast<double>(content_->height()) / designSize_.height();
    for (const auto& [w, r] : design_)
        w->setGeometry(qRound(r.x() * rw), qRound(r.y() * rh), qRound(r.width() * rw), qRound(r.height() * rh));
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) scaleToSize();
    return QWidget::eventFilter(watched, event);
}

void FormView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The operator moved the window: the model keeps the new place, which its settings save.
    if (!applyingPosition_ && isVisible())
        window_.setPosition(pos().x() * kTwipsPerPixel, pos().y() * kTwipsPerPixel);
}

FormView::~FormView() {
    for (auto& b : bindings_) {
        b->control->viewChanged = nullptr;
        b->control->viewPaintNow = nullptr;
    }
}

QWidget* FormView::widgetFor(const Control& c) const {
    for (const auto& b : bindings_)
        if (b->control == &c) return b->widget;
    return nullptr;
}

void FormView::syncWindow() {
    const QString title = qs(window_.windowCaption());
    if (windowTitle() != title) setWindowTitle(title);
    if (windowIconText() != title) setWindowIconText(title);
    applyPosition();
    if (window_.isVisible()) {
        if (window_.isMinimized()) {
            if (!isMinimized()) showMinimized();
        } else if (isMinimized()) {
            showNormal();
        } else if (!isVisible()) {
            show();
        }
    } else if (isVisible()) {
        hide();
    }
    // Asked to the front (shown again from the launcher): restored and raised.
    if (raisesSeen_ != window_.raiseRequests()) {
        raisesSeen_ = window_.raiseRequests();
        if (window_.isVisible()) {
            if (isMinimized()) showNormal();
            raise();
            activateWindow();
        }
    }
}

void FormView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // The program never asks for full screen, but a window manager may take a window of fixed size
    // for a full-screen one (scaled, its size hints look as large as the screen) and show it without
    // its title bar, its close box out of reach: it goes back to its own size and frame.
    if (windowState() & Qt::WindowFullScreen)
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowFullScreen) setWindowState(windowState() & ~Qt::WindowFullScreen);
        });
    // The operator minimised or restored the window: the model follows, so showing it restores it.
    if (window_.isVisible()) window_.setMinimized(isMinimized());
}

void FormView::keyPressEvent(QKeyEvent* event) {
    // Escape does what the close box does, in the windows that are closed that way.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && window_.closesOnEscape()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormView::closeEvent(QCloseEvent* event) {
    // Qt never closes the widget itself: it lives as long as the model, and showing the window again
    // must find it.
    event->ignore();
    if (window_.onCloseRequest && !window_.onCloseRequest()) return;
    // The model hears that its window is gone, so a later "show" is a real change it reports. When
    // the close handler already hid or unloaded the window this changes nothing.
    window_.setVisible(false);
    hide();
}

void FormView::build(std::span<const LayoutItem> items, QBoxLayout* into, QWidget* parent) {
    for (const LayoutItem& item : items) {
        switch (item.kind) {
        case LayoutItem::Kind::Control:
            if (item.control) {
                placed_.push_back(makeControl(*item.control, parent));
                into->addWidget(placed_.back());
            }
            break;
        case LayoutItem::Kind::Caption: {
            QLabel* label = plainLabel(toDisplay(item.text), parent);
            captionLabels_[&item] = label;
            placed_.push_back(label);
            into->addWidget(label);
            break;
        }
        case LayoutItem::Kind::Stretch:
            into->addStretch(1);
            break;
        case LayoutItem::Kind::Row: {
            auto* row = new QHBoxLayout;
            row->setSpacing(4);
            layouts_.push_back(row);
            into->addLayout(row);
            build(item.items, row, parent);
            break;
        }
        case LayoutItem::Kind::Frame:
        case LayoutItem::Kind::Tab: {  // a tab page outside a tab set shows as a frame
            auto* box = new QGroupBox(qs(item.text), parent);
            // Qt names a frame in a frame by the outer one's caption: each is named by its own.
            if (!item.text.empty()) box->setAccessibleName(cleanName(item.text, true, false));
            placed_.push_back(box);
            auto* inner = new QVBoxLayout(box);
            layouts_.push_back(inner);
            // A frame is as big as what it holds.
            inner->setContentsMargins(4, 0, 4, 0);
            inner->setSpacing(2);
            build(item.items, inner, box);
            // Beside a taller neighbour a frame keeps its own height at the top, rather than
            // spreading its rows over the neighbour's height.
            if (qobject_cast<QHBoxLayout*>(into))
                into->addWidget(box, 0, Qt::AlignTop);
            else
                into->addWidget(box);
            break;
        }
        case LayoutItem::Kind::Tabs: {
            auto* tabs = new QTabWidget(parent);
            placed_.push_back(tabs);
            for (const LayoutItem& page : item.items) {
                auto* w = new QWidget(tabs);
                auto* inner = new QVBoxLayout(w);
                layouts_.push_back(inner);
                inner->setContentsMargins(4, 2, 4, 0);
                inner->setSpacing(2);
                if (page.kind == LayoutItem::Kind::Tab)
                    build(page.items, inner, w);
                else
                    build(std::span(&page, 1), inner, w);
                tabs->addTab(w, qs(page.text));
                // The page is named as its tab, so a screen reader tells which page a control is on.
                w->setAccessibleName(cleanName(page.text, true, false));
            }
            into->addWidget(tabs);
            break;
        }
        }
    }
}

void FormView::planNames(std::span<const LayoutItem> items, const std::string& frameCaption) {
    struct Entry {
        const Control* control;
        Naming naming;
    };
    std::vector<Entry> entries;
    auto nameOf = [](const Entry& e) { return nameText(e.naming, *e.control); };
    // A frame of its own, or a tab page, is a scope of its own.
    auto inner = [&](const LayoutItem& item) {
        const std::string& caption = item.text.empty() ? frameCaption : item.text;
        if (item.kind == LayoutItem::Kind::Tab || item.kind == LayoutItem::Kind::Frame)
            planNames(item.items, caption);
        else  // a tab page declared as one item
            planNames(std::span(&item, 1), caption);
    };
    // One run of items: a row (left to right) or the frame's column (top to bottom).
    std::function<void(std::span<const LayoutItem>)> walk = [&](std::span<const LayoutItem> run) {
        // The labels since the last control, each with whether it stands right after a value (its
        // unit, which names the next control only when it stands right before that one too).
        std::vector<std::pair<const LayoutItem*, bool>> labels;
        const LayoutItem* previous = nullptr;  // the item before, stretches passed over
        for (std::size_t i = 0; i < run.size(); ++i) {
            const LayoutItem& item = run[i];
            if (item.kind == LayoutItem::Kind::Stretch) continue;
            const LayoutItem* before = previous;
            previous = &item;
            switch (item.kind) {
            case LayoutItem::Kind::Stretch:
                break;
            case LayoutItem::Kind::Caption:
            case LayoutItem::Kind::Control: {
                if (isLabelItem(item)) {
                    labels.emplace_back(&item, before && holdsValue(*before));
                    break;
                }
                if (item.kind != LayoutItem::Kind::Control || !item.control || !needsName(*item.control)) break;
                const Control& c = *item.control;
                Entry e{&c, {}};
                // The label before a control names it; of several, one that ends in a colon. A slider
                // between two labels shows its ends by them ("Slow", "Fast"), not its name.
                const LayoutItem* label = nullptr;
                for (const auto& [l, unit] : labels)
                    if (cleanName(labelText(*l), false, false).endsWith(QLatin1Char(':'))) label = l;
                std::size_t next = i + 1;
                while (next < run.size() && run[next].kind == LayoutItem::Kind::Stretch) ++next;
                const bool markAfter = next < run.size() && isLabelItem(run[next]);
                if (!label && !labels.empty() && !(dynamic_cast<const ScrollBar*>(&c) && markAfter)) {
                    const auto& [last, unit] = labels.back();
                    if (!unit || last == before) label = last;
                }
                if (!item.name.empty()) {
                    e.naming.text = item.name;
                } else if (showsOwnCaption(c) && hasWord(c.caption())) {
                    e.naming.from = Naming::From::Caption;
                } else if (hasWord(c.toolTip())) {
                    e.naming.from = Naming::From::ToolTip;
                } else if (label) {
                    e.naming.from = Naming::From::Label;
                    if (label->kind == LayoutItem::Kind::Caption) {
                        e.naming.labelItem = label;
                        e.naming.text = label->text;
                    } else {
                        e.naming.label = label->control;
                    }
                } else {
                    e.naming.text = frameCaption;
                }
                entries.push_back(e);
                labels.clear();
                break;
            }
            case LayoutItem::Kind::Row:
                walk(item.items);
                labels.clear();
                break;
            case LayoutItem::Kind::Frame:
            case LayoutItem::Kind::Tab:
                // A frame without a caption only draws a line around its controls: a screen reader
                // meets them as part of the frame around it.
                if (item.text.empty())
                    walk(item.items);
                else
                    inner(item);
                labels.clear();
                break;
            case LayoutItem::Kind::Tabs:
                for (const LayoutItem& page : item.items) inner(page);
                labels.clear();
                break;
            }
        }
    };
    walk(items);

    // Names that repeat within the frame are numbered in the order Tab reaches them.
    std::map<QString, std::vector<Entry*>> byName;
    for (Entry& e : entries) byName[nameOf(e)].push_back(&e);
    for (auto& [name, same] : byName) {
        if (same.size() < 2) continue;
        for (std::size_t k = 0; k < same.size(); ++k) same[k]->naming.number = " " + std::to_string(k + 1);
    }
    for (Entry& e : entries) names_[e.control] = e.naming;
}

QString FormView::nameText(const Naming& n, const Control& c) {
    QString name;
    switch (n.from) {
    case Naming::From::Caption:
        name = cleanName(c.caption(), true, false);
        break;
    case Naming::From::ToolTip:
        name = cleanName(c.toolTip(), false, false);
        break;
    case Naming::From::Label:
        name = cleanName(n.label ? n.label->caption() : n.text, false, true);
        break;
    case Naming::From::Text:
        name = cleanName(n.text, false, false);
        break;
    }
    return name + qs(n.number);
}

void FormView::applyName(Binding& b) {
    if (!b.naming) return;
    QString name = nameText(*b.naming, *b.control);
    if (b.widget->accessibleName() == name) return;
    b.widget->setAccessibleName(name);
    // An editable combo box's text field is the part a screen reader lands in.
    if (auto* combo = qobject_cast<QComboBox*>(b.widget); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

QWidget* FormView::makeControl(Control& c, QWidget* parent) {
    auto owned = std::make_unique<Binding>();
    Binding* b = owned.get();
    b->control = &c;
    bindings_.push_back(std::move(owned));
    ControlHooks hooks;
    hooks.input = [this, b](const std::function<void()>& fn) {
        if (b->refreshing) return;
        guarded(*b->control, fn);
        refresh(*b);
    };
    hooks.refresh = [this, b] { refresh(*b); };
    static_cast<ControlWidget&>(*b) = makeControlWidget(c, parent, hooks);
    b->widget->setObjectName(qs(c.name()));
    b->widget->installEventFilter(new RightClickFilter(c, b->widget));
    return b->widget;
}

void FormView::refresh(Binding& b) {
    Control& c = *b.control;
    QWidget* w = b.widget;
    // Writing the widget from the model must never write back into the model.
    b.refreshing = true;
    {
        const QSignalBlocker block(w);
        b.refreshValue();
        const QString tip = b.toolTip ? b.toolTip() : plainToolTip(c.toolTip());
        if (w->toolTip() != tip) w->setToolTip(tip);
        applyName(b);
        for (Binding* other : b.labelled) applyName(*other);
        if (w->isEnabled() != c.enabled()) w->setEnabled(c.enabled());
        if (w->isHidden() == c.visible()) {
            w->setVisible(c.visible());
            placeAgain();
        }
        if (b.fore != c.foreColour() || b.back != c.backColour()) {
            b.fore = c.foreColour();
            b.back = c.backColour();
            // Only the roles a colour is given for are set; the rest follow the window's palette.
            QPalette pal;
            if (b.fore != kDefaultColour) {
                const QColor fg = QColor::fromRgb(qtRgbFromColour(b.fore));
                pal.setColor(QPalette::WindowText, fg);
                pal.setColor(QPalette::Text, fg);
                pal.setColor(QPalette::ButtonText, fg);
            }
            if (b.back != kDefaultColour) {
                const QColor bg = QColor::fromRgb(qtRgbFromColour(b.back));
                pal.setColor(QPalette::Window, bg);
                pal.setColor(QPalette::Base, bg);
                pal.setColor(QPalette::Button, bg);
            }
            w->setPalette(pal);
            w->setAutoFillBackground(b.back != kDefaultColour);
        }
    }
    b.refreshing = false;
}

}  // namespace tarnwick
