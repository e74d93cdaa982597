#include "core/principal.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"
#include "support/showndialog.h"
#include "support/stationfixture.h"
#include "users/forms/frmcadsenha.h"
#include "users/forms/frmsenha.h"
#include "users/forms/usuarios.h"
#include "users/password.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>


class TestUsersForms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Principal> m_principal;
    // Built from *m_principal, so it is declared after it and goes first when the members are
    // destroyed.
    std::unique_ptr<Usuarios> m_usuarios;

private Q_SLOTS:
    void init()
    {
        // The counter outlives the single test, so each one gets a folder of its own (st1, st2,
        // and so on) and never finds users left by an earlier test.
        static int n = 0;
        const QString folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        // The column "Senha" holds the encoded form, while the tests type the plain text.
        const QString hash = PasswordHash::CodificaSenha(QStringLiteral("Segredo1"));
        QVERIFY(makeStation(folder, QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", "
                                                   "\"EditHist\", \"EnviarCmd\", \"ResetAvisos\", \"EditSenhas\", "
                                                   "\"AcessoHist\") VALUES ('Ana', '%1', 1, 1, 1, 1, 1, 1);\n")
                                        .arg(hash)));
        m_principal = openPrincipal(m_clock, m_dialogs, folder);
        m_usuarios = std::make_unique<Usuarios>(*m_principal);
    }

    void cleanup()
    {
        // Usuarios goes before the Principal it was built from. The dialogs are checked last, so
        // what happens during the teardown counts too.
        m_usuarios.reset();
        m_principal.reset();
        QVERIFY(m_dialogs.done());
    }

    void passwordWindowMasksThePassword()
    {
        // The task stays pending while the window waits for input, so the test can go on and act
        // as the operator.
        auto task = m_usuarios->acessos().PedeSenha(3);
        FrmSenha *dlg = nullptr;
        QTRY_VERIFY((dlg = shownDialog<FrmSenha>()));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Senha de Acesso"));
        auto *lab = dlg->findChild<QLabel *>(QStringLiteral("LabDescr"));
        auto *box = dlg->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
        QVERIFY(lab && box);
        QCOMPARE(lab->text(), QStringLiteral("Nome:"));
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
        // The stored name is "Ana". Since the task ends in true, the name is matched without
        // regard to case.
        QTest::keyClicks(box, QStringLiteral("ana"));
        QTest::keyClick(box, Qt::Key_Return);
        // One box serves both steps: Return swaps the label, masks the input and empties the box,
        // so the password does not start behind the name.
        QCOMPARE(lab->text(), QStringLiteral("Senha:"));
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QCOMPARE(box->text(), QString());
        QTest::keyClicks(box, QStringLiteral("Segredo1"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->text(), QString()); // the password leaves the box at once
        QTRY_VERIFY(task.isReady());
        QVERIFY(QCoro::waitFor(task));
        QTRY_VERIFY(!shownDialog<FrmSenha>());
    }

    void escapeRefuses()
    {
        auto task = m_usuarios->acessos().PedeSenha(3);
        FrmSenha *dlg = nullptr;
        QTRY_VERIFY((dlg = shownDialog<FrmSenha>()));
        QTest::keyClick(dlg->findChild<QLineEdit *>(QStringLiteral("TxtSenha")), Qt::Key_Escape);
        QTRY_VERIFY(task.isReady());
        // Escape at the name step still completes the task, with false, so a caller waiting on it
        // is not left hanging.
        QVERIFY(!QCoro::waitFor(task));
    }

    void userWindowCreatesAUser()
    {
        // Ana opens the user window with her password.
        auto task = m_usuarios->acessos().CadastrarUsuarios();
        FrmSenha *senha = nullptr;
        QTRY_VERIFY((senha = shownDialog<FrmSenha>()));
        auto *box = senha->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
        QTest::keyClicks(box, QStringLiteral("Ana"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("Segredo1"));
        QTest::keyClick(box, Qt::Key_Return);
        FrmCadSenha *cad = nullptr;
        QTRY_VERIFY((cad = shownDialog<FrmCadSenha>()));
        QCOMPARE(cad->windowTitle(), QStringLiteral("Cadastro de Senhas"));
        auto *tabs = cad->findChild<QTabWidget *>();
        QCOMPARE(tabs->tabText(0), QStringLiteral("Cadastro"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("  Geral  "));
        auto *nome = cad->findChild<QLineEdit *>(QStringLiteral("TxtNome"));
        auto *novo = cad->findChild<QPushButton *>(QStringLiteral("CmdNovo"));
        auto *label1 = cad->findChild<QLabel *>(QStringLiteral("Label1"));
        QCOMPARE(nome->text(), QStringLiteral("Ana"));
        QTest::mouseClick(novo, Qt::LeftButton);
        QCOMPARE(novo->text(), QStringLiteral("Adicionar Nome"));
        // Enter in the box steps the sequence; the name is held to 15 characters.
        QTest::keyClicks(nome, QStringLiteral("Bernardo Silva Neto"));
        // Nineteen characters were typed, so the last four were not taken.
        QCOMPARE(nome->text().size(), 15);
        QTest::keyClick(nome, Qt::Key_Return);
        QCOMPARE(label1->text(), QStringLiteral("Senha:"));
        QCOMPARE(nome->echoMode(), QLineEdit::Password);
        QTest::keyClicks(nome, QStringLiteral("xyz"));
        QTest::keyClick(nome, Qt::Key_Return);
        // The password is entered twice, and both entries must agree before the caption moves on
        // to "Concluir".
        QTest::keyClicks(nome, QStringLiteral("xyz"));
        QTest::keyClick(nome, Qt::Key_Return);
        QTRY_COMPARE(novo->text(), QStringLiteral("Concluir"));
        cad->findChild<QCheckBox *>(QStringLiteral("ChkDireito5"))->setChecked(false);
        QTest::mouseClick(novo, Qt::LeftButton);
        QCOMPARE(novo->text(), QStringLiteral("Cadastrar Novo"));
        QCOMPARE(nome->echoMode(), QLineEdit::Normal);
        // The right was unticked before the closing click, and finishing the sequence must not
        // tick it again.
        QVERIFY(!cad->findChild<QCheckBox *>(QStringLiteral("ChkDireito5"))->isChecked());
        cad->findChild<QCheckBox *>(QStringLiteral("ChkAcesso3"))->setChecked(true);
        QTest::mouseClick(cad->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QTRY_VERIFY(task.isReady());
        // The box names count from 1 and the flags from 0, so ChkAcesso3 shows up as element 2.
        QCOMPARE(m_usuarios->acessos().flags(), (std::array<bool, 5>{false, false, true, false, false}));
        QVERIFY(m_usuarios->acessos().ConfereAcessos());
    }
};

// Supplies a main() with the QApplication that widgets need. The moc file is included because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestUsersForms)
#include "tst_users_forms.moc"
