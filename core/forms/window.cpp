#include "core/forms/window.h"

#include "core/helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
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
    window->move(area.x() + left, area.y() + top);
}

int CodigoTecla(const QKeyEvent &event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key; // 65 to 90, as the virtual-key codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return event.modifiers().testFlag(Qt::KeypadModifier) ? 96 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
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
    if (!control)
        return true;
    LimiteTexto box;
    box.text = control->text();
    box.hasSelection = control->hasSelectedText();
    box.caret = control->cursorPosition();
    if (LimitaTexto(box, maxLength, keyCode))
        return true;
    if (box.text != control->text() || box.hasSelection != control->hasSelectedText()) {
        control->setText(box.text);
        control->setCursorPosition(box.caret);
    }
    if (box.beep)
        QApplication::beep();
    return false;
}

LimitadorTexto::LimitadorTexto(QLineEdit *control, int maxLength)
    : QObject(control), m_control(control), m_maxLength(maxLength)
{
    control->installEventFilter(this);
}

bool LimitadorTexto::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control && event->type() == QEvent::KeyPress)
        LimitaTexto(m_control, m_maxLength, CodigoTecla(*static_cast<QKeyEvent *>(event)));
    return QObject::eventFilter(watched, event);
}
