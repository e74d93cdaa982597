#pragma once

#include "notify/forms/frmavisos.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class Form1;
class Notifier;
class Ocorrencias;
class Principal;
class UserAccess;

// The notifications by e-mail put together: the engine follows the
// occurrences and the cycle's readings and failures, its failures go to the
// Info panel and to the failure log, and the entry "Avisos por E-mail e
// SMS" of "&Configurações" opens its window after right 5.
class Avisos : public QObject
{
    Q_OBJECT

public:
    Avisos(Principal &principal, Comunicacao &comunicacao, Ocorrencias &ocorrencias, UserAccess &access,
           QObject *parent = nullptr);
    ~Avisos() override;

    Notifier &notifier() { return *m_notifier; }
    void ligaJanela(Form1 &window);
    // The menu entry: right 5, then the window (one at a time).
    QCoro::Task<> AbreConfiguracao();
    FrmAvisos *janela() const { return m_janela; }

    static inline const QString Entrada = QStringLiteral("Avisos por E-mail e SMS");

private:
    Principal &m_principal;
    UserAccess &m_access;
    std::unique_ptr<Notifier> m_notifier;
    QPointer<Form1> m_window;
    QPointer<FrmAvisos> m_janela;
    std::optional<QCoro::Task<>> m_abertura;
};
