#pragma once

#include "sim/controller.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

// The controllers' side of the line: one or more controllers listen to the
// same bytes; a wake-up (ENQ or "&") and a station letter select them, the
// identifier line picks one, the command line runs on it.
//
// Outside an exchange everything but a wake-up is ignored (the modem lines
// "atq1", "at" and the like reach the controllers too on a direct line).
// Nothing is echoed: a block's answer holds no digit, comma, minus or dot
// outside its values, so that the cleaned answer is the block itself.
class Linha : public QObject
{
    Q_OBJECT

public:
    explicit Linha(QObject *parent = nullptr);

    QList<Controlador *> controladores; // on the line (not owned)
    // The controllers a modem call reaches; empty: all of them.
    QList<Controlador *> alcancaveis;
    int atrasoMs = 30;     // from the end of a line to the first character of its answer
    int esperaMaxMs = 10000; // an exchange left unfinished this long is forgotten
    QRandomGenerator *rng = nullptr;

    void recebe(const QByteArray &data);
    void reinicia(); // back to waiting for a wake-up

Q_SIGNALS:
    void responde(const QByteArray &data, int delayMs, double gapMs);
    void registra(const QString &text);

private:
    enum class Estado { Livre, Estacao, Identificador, Comando, SegundaLinha, Relogio };
    void linha(const QString &text);
    void executa(const QString &command);
    void envia(QByteArray answer);

    Estado m_estado = Estado::Livre;
    bool m_relatorio = false; // woken by "&"
    QList<Controlador *> m_candidatos;
    Controlador *m_atual = nullptr;
    QByteArray m_linha;
    QElapsedTimer m_ultimo;
};
