#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>

#include <qcoro/qcorotask.h>

class Ciclo;
class Principal;
class ScriptWindows;

// The special-command script interpreter. A run reads the blocks of a
// script in the order of their numbers, evaluates each block's conditions
// against the clock (holidays, hours, minutes, months, weekdays), and turns
// its commands into entries of the communication cycle's queue, texts on
// the main window and windows opened. It never talks to a controller and
// never waits, except for the windows that MOSTRAR opens.
class ScriptInterpreter : public QObject
{
    Q_OBJECT

public:
    ScriptInterpreter(Principal &principal, Ciclo &ciclo, ScriptWindows &janelas, QObject *parent = nullptr);
    ~ScriptInterpreter() override;

    // Runs one script; completes at the end of the run (at once, unless a
    // MOSTRAR line opens windows).
    QCoro::Task<> ExecutaScript(QString texto);

    // Whether hora falls from inicio to fim ("hh:mm", the end minute
    // included), across midnight when fim comes before inicio; false when
    // inicio or fim is not a time.
    static bool DentroDoIntervalo(const QString &inicio, const QString &fim, const QTime &hora);

    // The visibility of the request queue list and of the label of the
    // request being performed, as SERVIÇO leaves them.
    bool List1Visible = false;
    bool Label7Visible = false;

    // Titles and texts of the interpreter's messages.
    static const QString TituloErroScript;
    // The characters of block text one run reads at most.
    static const qint64 LimiteLeitura;

Q_SIGNALS:
    // SERVIÇO changed List1Visible or Label7Visible.
    void servicoMudou();

private:
    struct Run;
    enum class Fim { Segue, Encerra };
    Fim carregaFeriados(Run &run, const QString &corpo);
    bool condicoes(Run &run, const QString &corpo, QString *linhaParada);
    Fim comando(Run &run, const QString &linha, QStringList *janelas);
    void enfileiraControlador(Run &run, const QString &linha, bool gravacao);
    void mostraMensagemCondicao(const QString &linha);

    Principal &m_principal;
    Ciclo &m_ciclo;
    ScriptWindows &m_janelas;
};
