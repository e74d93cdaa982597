#include "core/forms/qtdialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// Can still be null when no window is active; the dialog then has no parent.
QWidget *parentOr(QWidget *p) { return p ? p : QApplication::activeWindow(); }

} // namespace

Dialogs::Answer QtDialogs::message(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    QMessageBox box(parentOr(m_parent));
    box.setWindowTitle(title);
    // Texts come with CR LF line ends; the box wants plain line feeds.
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(t);
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    QMessageBox::StandardButtons b;
    QMessageBox::StandardButton escape = QMessageBox::Cancel;
    switch (buttons) {
    case Buttons::Ok: b = QMessageBox::Ok; escape = QMessageBox::Ok; break;
    case Buttons::OkCancel: b = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo: b = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    case Buttons::YesNoCancel: b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case Buttons::RetryCancel: b = QMessageBox::Retry | QMessageBox::Cancel; break;
    case Buttons::AbortRetryIgnore: b = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; escape = QMessageBox::Abort; break;
    case Buttons::YesNoDefaultNo: b = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    }
    box.setStandardButtons(b);
    box.setEscapeButton(escape);
    if (buttons == Buttons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    default: return buttons == Buttons::YesNo || buttons == Buttons::YesNoDefaultNo ? Answer::No : Answer::Cancel;
    }
}

std::optional<QString> QtDialogs::input(const QString &prompt, const QString &title, const QString &proposed)
{
    bool ok = false;
    QString p = prompt;
    p.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString v = QInputDialog::getText(parentOr(m_parent), title, p, QLineEdit::Normal, proposed, &ok);
    // The flag separates a cancelled prompt from a confirmed empty text, which is returned as an
    // empty string.
    if (!ok)
        return std::nullopt;
    return v;
}

QString QtDialogs::qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs of label and pattern: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt
    // *.log);;All (*.*)". A last label without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return out.join(QLatin1String(";;"));
}

QString QtDialogs::file(FileMode mode, const QString &title, const QString &proposed, const QString &filter,
                        const QString &defaultExtension)
{
    QFileDialog dlg(parentOr(m_parent), title);
    dlg.setAcceptMode(mode == FileMode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening may not.
    dlg.setFileMode(mode == FileMode::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The caller asks about replacing an existing file.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setNameFilter(qtFilter(filter));
    // Both ".txt" and "txt" end up as "txt", which is added to a name typed without a suffix.
    if (!defaultExtension.isEmpty())
        dlg.setDefaultSuffix(defaultExtension.startsWith(QLatin1Char('.')) ? defaultExtension.mid(1) : defaultExtension);
    if (!proposed.isEmpty())
        dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

std::optional<QColor> QtDialogs::color(const QColor &initial, const QString &title)
{
    const QColor c = QColorDialog::getColor(initial, parentOr(m_parent), title);
    // A cancelled colour dialog returns an invalid colour.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

bool QtDialogs::startProgram(const QString &program, const QStringList &arguments)
{
    // The program runs on independently of this one; true means only that it started.
    return QProcess::startDetached(program, arguments);
}

bool QtDialogs::openDefault(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
