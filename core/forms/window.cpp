/*
 * Places windows on the screen and holds line edits within a length. A key press caught by the
 * event filter is turned by CodigoTecla into a key code; the line-edit LimitaTexto then copies the
 * box's state into a LimiteTexto, runs the key rule from the helpers on it and writes the result
 * back before the line edit sees the key. That rule leaves one place free for the character about
 * to be typed. Pasted and dropped text goes in through insereLimitado, which cuts the incoming
 * text to the room left.
 */
#include "core/forms/window.h"

#include "core/helpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QWidget>

void PosicionaJanela(QWidget *window, int code)
{
    if (!window)
        return;
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Offsets are worked out relative to the available area. With an area 1920 wide and a window
    // 800 wide, leftMid is 560 and leftEnd 1120; a window wider than the area gets negative ones.
    const QRect area = screen->availableGeometry();
    const int w = window->width();
    const int h = window->height();
    const int left0 = 0;
    const int leftMid = (area.width() - w) / 2;
    const int leftEnd = area.width() - w;
    const int top0 = 0;
    const int topMid = (area.height() - h) / 2;
    const int topEnd = area.height() - h;
    int top = topMid;
    int left = leftMid;
    switch (code) {
    case 1: top = top0; left = left0; break;
    case 2: top = top0; left = leftMid; break;
    case 3: top = top0; left = leftEnd; break;
    case 4: top = topMid; left = left0; break;
    case 6: top = topMid; left = leftEnd; break;
    case 7: top = topEnd; left = left0; break;
    case 8: top = topEnd; left = leftMid; break;
    case 9: top = topEnd; left = leftEnd; break;
    default: break;
    }
    // The area's own origin is added last: it is not 0,0 on a second monitor or beside a panel at
    // the left or top.
    window->move(area.x() + left, area.y() + top);
}

int CodigoTecla(const QKeyEvent &event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key; // 65 to 90, as the virtual-key codes
    // Keypad digits have codes of their own: 5 gives 53 on the main row and 101 on the keypad.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return event.modifiers().testFlag(Qt::KeypadModifier) ? 96 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    // Qt reports Shift+Tab as Backtab, a separate key; both must give 9 to pass the key rule.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Menu: return 93;
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 111;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    default: return 0; // any other character key: held to the limit
    }
}

bool LimitaTexto(QLineEdit *control, int maxLength, int keyCode)
{
    // Without a control there is nothing to hold, so the key counts as let through.
    if (!control)
        return true;
    LimiteTexto box;
    box.text = control->text();
    box.hasSelection = control->hasSelectedText();
    box.caret = control->cursorPosition();
    if (LimitaTexto(box, maxLength, keyCode))
        return true;
    // Written back only after a change, because setText clears the undo history and moves the
    // cursor; the caret is therefore set after it.
    if (box.text != control->text() || box.hasSelection != control->hasSelectedText()) {
        control->setText(box.text);
        control->setCursorPosition(box.caret);
    }
    if (box.beep)
        QApplication::beep();
    return false;
}

QAction *acaoColar(const QMenu &menu)
{
    // Named in newer Qt; otherwise known by its caption, in the language of
    // the translations loaded.
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    // The object name is tried first. A menu caption may carry its shortcut after a tab, so only
    // the part before the tab is compared.
    for (QAction *a : menu.actions())
        if (a->objectName() == QLatin1String("edit-paste") || a->text().section(QLatin1Char('\t'), 0, 0) == caption)
            return a;
    return nullptr;
}

// The control is also the QObject parent, so the filter is destroyed along with the line edit it
// watches.
LimitadorTexto::LimitadorTexto(QLineEdit *control, int maxLength)
    : QObject(control), m_control(control), m_maxLength(maxLength)
{
    control->installEventFilter(this);
}

int LimitadorTexto::limite() const
{
    // The key rule leaves maxLength - 1 characters (none below 1) and the
    // typed one goes in after it.
    return std::max(m_maxLength, 1);
}

void LimitadorTexto::insereLimitado(const QString &text)
{
    // Selected text is about to be replaced, so it does not count. With a limit of 10 and 8
    // characters, 3 of them selected, 5 stay and 5 more fit; a paste of 7 loses 2.
    const int mantidos = int(m_control->text().size() - m_control->selectedText().size());
    const int espaco = std::max(0, limite() - mantidos);
    // A one-line box takes no line breaks: a pasted text's lines run on.
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    if (t.size() > espaco) {
        QApplication::beep();
        t.truncate(espaco);
        // Never half of a character outside the basic plane.
        if (!t.isEmpty() && t.back().isHighSurrogate())
            t.chop(1);
    }
    // Inserting an empty text would still delete the selection.
    if (!t.isEmpty())
        m_control->insert(t);
}

// Returning true swallows the event; after a break it goes on to the line edit, which does its
// normal work on the text already cut.
bool LimitadorTexto::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control)
        return QObject::eventFilter(watched, event);
    const bool editavel = !m_control->isReadOnly();
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Copying and selecting change nothing: they never cut or empty.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
            break;
        LimitaTexto(m_control, m_maxLength, CodigoTecla(*key));
        // The key rule above has already made room; the line edit must not see the key, or it
        // would paste the whole clipboard itself.
        if (editavel && key->matches(QKeySequence::Paste)) {
            insereLimitado(QGuiApplication::clipboard()->text());
            return true;
        }
        break;
    }
    case QEvent::InputMethod: {
        // A composed character (dead key and letter) arrives as a commit,
        // not as a key: it is held to the limit as a typed character is.
        auto *im = static_cast<QInputMethodEvent *>(event);
        // Updates of a composition still in progress carry no commit text and pass untouched.
        if (!editavel || im->commitString().isEmpty())
            break;
        // Code 0 is treated as an ordinary character, which frees one place. A commit that
        // replaces existing characters brings its own room, so nothing is cut for it.
        if (im->replacementLength() == 0)
            LimitaTexto(m_control, m_maxLength, 0);
        const int mantidos = int(m_control->text().size() - m_control->selectedText().size())
                             - std::max(0, im->replacementLength());
        const int espaco = std::max(0, limite() - mantidos);
        QString commit = im->commitString();
        if (commit.size() > espaco) {
            QApplication::beep();
            commit.truncate(espaco);
            if (!commit.isEmpty() && commit.back().isHighSurrogate())
                commit.chop(1);
            // The event is changed in place, keeping its replacement range, and the line edit then
            // inserts the shortened commit.
            im->setCommitString(commit, im->replacementStart(), im->replacementLength());
        }
        break;
    }
    case QEvent::ContextMenu: {
        // The standard menu, with its "Paste" held to the limit.
        if (!editavel)
            break;
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        QMenu *menu = m_control->createStandardContextMenu();
        if (QAction *paste = acaoColar(*menu)) {
            // The line edit's own paste must be detached first, or the entry would paste twice,
            // once without the limit.
            QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
            connect(paste, &QAction::triggered, this,
                    [this]() { insereLimitado(QGuiApplication::clipboard()->text()); });
        }
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(menuEvent->globalPos());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The middle button pastes the selection where the system has one.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (editavel && mouse->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            // With the selection dropped, the pasted text replaces nothing and the whole present
            // text counts against the limit.
            m_control->deselect();
            insereLimitado(QGuiApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        // Text moved within the box leaves its length as it was.
        if (!editavel || !data || !data->hasText()
            || (drop->source() == m_control && drop->dropAction() == Qt::MoveAction))
            break;
        // The box's drag state ends as for a drag that left it.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_control, &leave);
        m_control->deselect();
        // The text goes in where it was dropped, not at the old caret.
        m_control->setCursorPosition(m_control->cursorPositionAt(drop->position().toPoint()));
        insereLimitado(data->text());
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
