#pragma once

// The program's small common helpers: comma-separated texts, line-oriented
// files that record an error number instead of failing, window placement,
// free disk space, the error message tables and a few numeric helpers.
// Positions in texts count from 1.

#include <QString>
#include <QStringList>

class Dialogs;
class QPainter;

// Number of the last failure of the file helpers and of the port opening;
// 0 after a successful file helper call.
extern int UltimoErro;

// Texts
// t in double quotes, as one quoted field of a comma-separated text: an inner
// double quote is written twice, so that CampoCsv reads the field back whole.
QString EntreAspas(const QString &t);
// t between double quotes as it is, for a message that names something (a
// controller, a title, a file); never a field of a comma-separated text.
QString ComAspas(const QString &t);
QString Substitui(const QString &t, const QString &find, const QString &repl);
// The n-th comma-separated field (from 1). A field that starts with a double
// quote runs to the next single double quote (a doubled one inside stands
// for one quote) and may hold commas.
QString CampoCsv(const QString &t, int n);
QString SubstituiCampo(const QString &t, const QString &value, int n);
QString ExtraiEntre(int start, const QString &t, const QString &a, const QString &b);
int ContaOcorrencias(int start, const QString &t, const QString &find);
// n is updated when the text has fewer lines than asked.
QString LinhaDoTexto(const QString &t, int &n);
QString AjustaTamanho(const QString &t, int length, const QString &pad);
QString NomeArquivo(const QString &path, int mode);
// Looks the candidates up in the current directory.
QString NomeLivre(const QString &path);

// Files (relative paths are taken from the current directory)
// A replaced file (append 0) keeps its old text whole until the new text is
// complete: the text is written beside it and renamed over it.
void GravaTexto(const QString &path, const QString &text, int append);
void CarregaLista(const QString &path, QStringList &list);
QString LeTexto(const QString &path);

// Free bytes of the file system holding path; -1 when the query fails.
qint64 EspacoLivre(const QString &path);

// Error messages
void TrataErro(Dialogs &dialogs);
void MensagemErroArquivo(Dialogs &dialogs);
void MensagemErroPorta(Dialogs &dialogs);
// The text of a file error number and of a port error number ("" if none).
QString TextoErroArquivo(int number);
QString TextoErroPorta(int number);
// The standard text of any error number.
QString TextoErroPadrao(int number);

// The common open (mode other than 1) or save (mode 1) dialog. Empty when the
// operator cancels or keeps the proposed name unchanged; in save mode an
// existing file must be confirmed.
QString EscolheArquivo(Dialogs &dialogs, const QString &proposedName, const QString &filter,
                       const QString &defaultExtension, int mode);

// Numbers and drawing
// The days of a month of the Gregorian calendar; 0 for a month outside 1 to 12.
int DiasDoMes(int month, int year);
// VB's Val: the number at the start of text (blanks skipped), 0 if none.
double ValorNumerico(const QString &text);
double Interpola(double x, double x1, double x2, double y1, double y2);
void LinhaVertical(QPainter &surface, double x, double y, double length);
void LinhaHorizontal(QPainter &surface, double x, double y, double length);
void Retangulo(QPainter &surface, double x, double y, double width, double height);

// The keyboard rule of LimitaTexto on a plain text state, applied before the
// typed key is handled: returns true when the key is let through untouched
// (Tab and Backtab, 9, among them: they move the focus); otherwise may empty
// text (selection), cut it to maxLength - 1 characters (caret at its end) and
// set beep.
struct LimiteTexto
{
    QString text;
    bool hasSelection = false;
    int caret = 0;
    bool beep = false;
};
bool LimitaTexto(LimiteTexto &box, int maxLength, int keyCode);
