#pragma once

#include "core/maintenance.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;

// The start window: a borderless picture with the version labels and a
// progress bar, shown while the start-up maintenance runs (Startup). When
// it is over the window emits concluido(); the program then shows the main
// window and closes this one.
class Introducao : public QWidget
{
    Q_OBJECT

public:
    // 11340 x 7410 twips at 15 twips per pixel.
    static constexpr int Largura = 756;
    static constexpr int Altura = 494;

    Introducao(Clock &clock, Dialogs &dialogs, const QString &folder, QWidget *parent = nullptr);
    ~Introducao() override;

    Startup &startup() { return *m_startup; }

    // The load step (CarregaInicio); runs on its own, the window keeps it.
    void inicia();
    bool isConcluido() const;

Q_SIGNALS:
    void concluido();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void mostra();

    std::unique_ptr<Startup> m_startup;
    QLabel *m_edicao = nullptr;
    QLabel *m_aviso = nullptr; // says what the start waits for
    QProgressBar *m_barra = nullptr;
    std::optional<QCoro::Task<>> m_tarefa;
};
