#include "editors/forms/frmcfgitens.h"
#include "editors/itemeditor.h"

#include "screen/pagedisplay.h"
#include "screen/screenfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Controller 1 gets tags at positions 40 (tag 7, variable) and 5 (tag 8,
// parameter block); the built-in set 9 and a user set 11 "Nível" with two rows. Item 50
// of "Vazão" sits on page 4 (also controller 1), item 20 of "Nível" on page
// 1: listed by object number, 20 first.
const char *const ItemSql =
    "INSERT INTO \"Tag\" VALUES (7,1,0,'Umidade','');\n"
    "INSERT INTO \"Tag\" VALUES (8,1,1,'Ajuste','');\n"
    "INSERT INTO \"TipoQDV\" VALUES (1,7,0,40,'V41',NULL);\n"
    "INSERT INTO \"TipoQDV\" VALUES (1,8,1,5,'P06',NULL);\n"
    "INSERT INTO \"Pagina\" VALUES (4,'Página D',0,1,'');\n"
    "INSERT INTO \"CondSel\" VALUES (11,'Nível');\n"
    "INSERT INTO \"Condição\" VALUES (11,0,10,'Baixo',1);\n"
    "INSERT INTO \"Condição\" VALUES (11,2,90,'Alto',1);\n"
    "INSERT INTO \"Objeto\" VALUES (50,4,1,2,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"NoCond\") VALUES (50,3,9);\n"
    "INSERT INTO \"Objeto\" VALUES (20,1,1,1,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"NoCond\",\"Unidade\") VALUES (20,3,11,'');\n";

struct Station
{
    explicit Station(const QString &dir) : s(dir, QString::fromUtf8(ItemSql))
    {
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        p.MostraPrimeiraPagina();
        ok = s.ok;
    }
    // Gives TipoCond|Unidade|NoCond. A missing unit reads as empty text and a missing set as 0,
    // because a NULL left in the joined expression would make all of it NULL.
    QString item(int no)
    {
        return s.value(QStringLiteral("SELECT \"TipoCond\" || '|' || ifnull(\"Unidade\", '') || '|' || ifnull(\"NoCond\", 0)"
                                      " FROM \"VarPar\" WHERE \"NoObjeto\" = ?"),
                       {no})
            .toString();
    }
    ScreenStation s;
    std::unique_ptr<PageDisplay> pd;
    bool ok = false;
};

// The operator's hand on the dialog.
template <typename T>
T *campo(QWidget &f, const char *name)
{
    T *w = f.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}
void clica(QWidget *w)
{
    // A check box takes the click on its box and caption, at its left.
    const QPoint p = qobject_cast<QCheckBox *>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, p);
}
void aba(QWidget &f, int index)
{
    QTabBar *bar = campo<QTabWidget>(f, "SSTab1")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}
void digita(QLineEdit *e, const QString &text)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}
void clicaItem(QListWidget *l, int row, bool duplo = false)
{
    // A double click is a click, then the second press as a double click.
    const QPoint p = l->visualItemRect(l->item(row)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, p);
    if (duplo)
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, p);
}

} // namespace

class TestItemEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<int>("tipo"); // -1: none
        QTest::addColumn<int>("pbloco");
        QTest::addColumn<int>("tipoCond");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<int>("noCond");
        // Position 40 appears in two rows: for a variable it brings the unit %UR, while for a
        // parameter it brings nothing and the result is 0 with no unit.
        QTest::newRow("parameter") << 1 << 40 << 0 << QString() << 0;
        QTest::newRow("38") << 0 << 38 << 2 << QStringLiteral(" °C") << 0;
        QTest::newRow("40") << 0 << 40 << 2 << QStringLiteral(" %UR") << 0;
        QTest::newRow("47") << 0 << 47 << 1 << QStringLiteral("%") << 0;
        QTest::newRow("5") << 0 << 5 << 3 << QString() << 10;
        QTest::newRow("13") << 0 << 13 << 3 << QString() << 9;
        QTest::newRow("12") << 0 << 12 << 2 << QString() << 0;
        QTest::newRow("53") << 0 << 53 << 2 << QString() << 0;
        QTest::newRow("no position") << -1 << -1 << 2 << QString() << 0;
    }
    void defaults()
    {
        QFETCH(int, tipo);
        QFETCH(int, pbloco);
        QFETCH(int, tipoCond);
        QFETCH(QString, unidade);
        QFETCH(int, noCond);
        const auto p = ItemEditor::PadraoDe(tipo < 0 ? std::nullopt : std::optional<int>(tipo),
                                            pbloco < 0 ? std::nullopt : std::optional<int>(pbloco));
        QCOMPARE(p.TipoCond, tipoCond);
        QCOMPARE(p.Unidade, unidade);
        QCOMPARE(p.NoCond, noCond);
    }

    void addSelectRemove()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QCOMPARE(ed.Localizacao, QStringLiteral("Poço, Norte"));
        // The list goes by controller, not by page: object 20 is on page 1 and object 50 on page
        // 4, both of controller 1.
        QCOMPARE(ed.Itens.size(), 2);
        QCOMPARE(ed.Itens[0].second, QStringLiteral("Nível")); // by object number
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Selecione um item válido para ser adicionado!"));
        QVERIFY(!ed.Adicionar(QStringLiteral("Nada")));
        QVERIFY(ed.Adicionar(QStringLiteral("Umidade")));
        QCOMPARE(ed.Itens.size(), 3);
        QCOMPARE(ed.Atual, 2);
        const int no = ed.Itens[2].first;
        // Umidade is a variable at position 40, so the stored row matches the 40 row of
        // defaults_data(); Ajuste, added further down, is a parameter and gets 0 with no unit.
        QCOMPARE(st.item(no), QStringLiteral("2| %UR|0"));
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"NoPagina\" || ',' || \"Tipo\" FROM \"Objeto\" WHERE \"NoObjeto\" = ?"), {no})
                     .toString(),
                 QStringLiteral("1,1"));
        QVERIFY(ed.Adicionar(QStringLiteral("Ajuste")));
        QCOMPARE(st.item(ed.Itens[3].first), QStringLiteral("0||0"));
        // Adicionar() left the new item current, so this removes Ajuste, the fourth, and the
        // selection goes back to the first.
        ed.Remover();
        QCOMPARE(ed.Itens.size(), 3);
        QCOMPARE(ed.Atual, 0);
        QVERIFY(st.s.dialogs.done());
    }

    void builtInSetsRefused()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        // A new station has the two built-in sets.
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"CondSel\" WHERE \"NoCond\" IN (9, 10)")).toInt(), 2);
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Condição\" WHERE \"NoCond\" IN (9, 10)")).toInt(), 4);
        QVERIFY(ed.Seleciona(1)); // set 9
        QCOMPARE(ed.NoCond, 9);
        // Two messages are queued, one for each call below: the refusal comes as soon as a row is
        // prepared, before anything is typed. The two rows of set 9 must still be there
        // afterwards.
        for (int i = 0; i < 2; ++i)
            st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("utilize o botão\"Acrescenta Condição Padrão.\"."));
        ed.PreparaLinha();
        ed.RemoveLinha();
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Condição\" WHERE \"NoCond\" = 9")).toInt(), 2);
        QVERIFY(st.s.dialogs.done());
    }

    void rows()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QVERIFY(ed.Seleciona(0));
        QCOMPARE(ed.Linhas.size(), 2);
        ed.PreparaLinha();
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("não é um número"));
        QVERIFY(!ed.GravaLinha(1, QStringLiteral("abc"), QStringLiteral("x"), false));
        // The comma is read as the decimal sign, giving 50.5. The text has 16 characters and is
        // cut to 15, losing the f. With false the row is added at the end, after 10 and 90, so the
        // rows are not sorted by value.
        QVERIFY(ed.GravaLinha(1, QStringLiteral("50,5"), QStringLiteral("0123456789abcdef"), false));
        QCOMPARE(ed.Linhas.size(), 3);
        QCOMPARE(ed.Linhas[2].Comparar, 50.5);
        QCOMPARE(ed.Linhas[2].Mostrar, QStringLiteral("0123456789abcde"));
        // The shown row changed in place.
        ed.Anterior();
        // Anterior() went from the added row at index 2 back to index 1, so that is the row
        // edited. Passing true overwrites it, and the count stays at 3.
        ed.EditaLinha();
        QVERIFY(ed.GravaLinha(2, QStringLiteral("95"), QStringLiteral("Muito alto"), true));
        QCOMPARE(ed.Linhas.size(), 3);
        QCOMPARE(ed.Linhas[1].Mostrar, QStringLiteral("Muito alto"));
        // Removing the last row removes the set.
        ed.RemoveLinha();
        ed.RemoveLinha();
        ed.RemoveLinha();
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"CondSel\" WHERE \"NoCond\" = 11")).toInt(), 0);
        QCOMPARE(ed.Conjuntos.size(), 2); // 9 and 10 stay
        // A new set, and a title already used.
        QVERIFY(ed.AcrescentaPadrao(QStringLiteral("Bomba"), false));
        QCOMPARE(ed.Linhas.size(), 1);
        QCOMPARE(ed.Linhas[0].Mostrar, QStringLiteral("Não Def."));
        QCOMPARE(ed.Linhas[0].Cond, 1);
        QCOMPARE(st.item(20), QStringLiteral("3||%1").arg(ed.NoCond));
        // Number 11 was freed by the removal above, so the new set may take it again or get a
        // higher one; it must not fall on 9 or 10.
        QVERIFY(ed.NoCond >= 11);
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Esta condição padrão já existe!"), QStringLiteral("Condicional"));
        QVERIFY(!ed.AcrescentaPadrao(QStringLiteral("Bomba"), false));
        QVERIFY(st.s.dialogs.done());
    }

    void conversionAndUnitOnClose()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QVERIFY(ed.Seleciona(0));
        ed.setConverter(true); // "Condicional" becomes "Literal"
        QCOMPARE(st.item(20), QStringLiteral("0||11"));
        ed.Padrao(0);
        // The preset gives a falling scale, with the minimum above the maximum; 100 and 0 must be
        // stored in that order, not swapped.
        QCOMPARE(ed.YMin, 100.0);
        QCOMPARE(ed.YMax, 0.0);
        QVERIFY(ed.Aplicar());
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"Converter\" || ',' || \"YMin\" || ',' || \"YMax\" FROM \"VarPar\" WHERE \"NoObjeto\" = 20"))
                     .toString(),
                 QStringLiteral("1,100.0,0.0"));
        // A unit typed, then Escape: kept.
        FrmCfgItens f(ed);
        auto *unidade = f.findChild<QLineEdit *>(QStringLiteral("TxtUnidade"));
        QVERIFY(unidade->isEnabled());
        // setText() emits no editingFinished, so the unit has to reach the database by the time
        // reject() returns, its leading space included.
        unidade->setText(QStringLiteral(" m"));
        f.reject();
        QCOMPARE(st.item(20), QStringLiteral("0| m|11"));
        // "Mostrar:" holds 15 characters, pasted too.
        auto *mostrar = f.findChild<QLineEdit *>(QStringLiteral("TxtMostrar"));
        // maxLength() cuts pasted text as well, and 15 is the length at which GravaLinha() cuts,
        // so the field does not take text that would be shortened later.
        QCOMPARE(mostrar->maxLength(), 15);
    }

    // A range typed into the boxes is the one a standard conversion, "Aplicar"
    // and "Adicionar" work with.
    void typedRangesAreTheValues_data()
    {
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QString>("guardado"); // Converter,XMin,XMax,YMin,YMax
        QTest::newRow("Inverter, Aplicar") << QStringLiteral("inverter") << QStringLiteral("1,4.0,20.0,20.0,4.0");
        QTest::newRow("Fahrenheit, Aplicar") << QStringLiteral("fahrenheit") << QStringLiteral("1,4.0,20.0,32.0,212.0");
        QTest::newRow("Adicionar") << QStringLiteral("adicionar") << QStringLiteral("1,4.0,20.0,0.0,100.0");
    }
    void typedRangesAreTheValues()
    {
        QFETCH(QString, acao);
        QFETCH(QString, guardado);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmCfgItens f(ed);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        auto *lista = campo<QListWidget>(f, "LstItens");
        clicaItem(lista, 0);
        QCOMPARE(ed.Atual, 0);
        aba(f, 1);
        clica(campo<QCheckBox>(f, "ChkConverter"));
        digita(campo<QLineEdit>(f, "TxtXMin"), QStringLiteral("4"));
        digita(campo<QLineEdit>(f, "TxtXMax"), QStringLiteral("20"));
        int no = 20;
        if (acao == QLatin1String("adicionar")) {
            aba(f, 0);
            auto *tag = campo<QComboBox>(f, "CmbTag");
            digita(tag->lineEdit(), QStringLiteral("Ajuste"));
            clica(campo<QPushButton>(f, "CmdAdicionar"));
            QCOMPARE(lista->count(), 3);
            no = ed.Itens.last().first;
        } else {
            auto *padrao = campo<QComboBox>(f, "CmbPadrao");
            padrao->setFocus();
            QTest::keyClick(padrao, Qt::Key_Down); // "Inverter Sinal do Controlador"
            if (acao == QLatin1String("fahrenheit"))
                QTest::keyClick(padrao, Qt::Key_Down);
            clica(campo<QPushButton>(f, "CmdAplicar"));
        }
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"Converter\" || ',' || \"XMin\" || ',' || \"XMax\" || ',' || \"YMin\""
                                           " || ',' || \"YMax\" FROM \"VarPar\" WHERE \"NoObjeto\" = ?"),
                             {no})
                     .toString(),
                 guardado);
        f.accept();
        QVERIFY(st.s.dialogs.done());
    }

    // Removing a set's last row removes the set: no row can be written into
    // it afterwards, and the item no longer names it.
    void noRowIntoARemovedSet()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmCfgItens f(ed);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        clicaItem(campo<QListWidget>(f, "LstItens"), 0); // "Nível", set 11 with two rows
        aba(f, 2);
        auto *remover = campo<QPushButton>(f, "CmdRemoverLinha");
        auto *adicionar = campo<QPushButton>(f, "CmdAdicionarLinha");
        clica(remover);
        clica(remover);
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"CondSel\" WHERE \"NoCond\" = 11")).toInt(), 0);
        QVERIFY(!adicionar->isEnabled());
        QVERIFY(!remover->isEnabled());
        QCOMPARE(st.item(20), QStringLiteral("3||0"));
        // Neither the button nor the engine writes a row now.
        ed.PreparaLinha();
        QVERIFY(!ed.GravaLinha(1, QStringLiteral("5"), QStringLiteral("x"), false));
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Condição\" WHERE \"NoCond\" IN (0, 11)")).toInt(), 0);
        f.accept();
        QVERIFY(st.s.dialogs.done());
    }

    void doubleClickAsksBeforeRemoving_data()
    {
        QTest::addColumn<bool>("sim");
        QTest::newRow("Não") << false;
        QTest::newRow("Sim") << true;
    }
    void doubleClickAsksBeforeRemoving()
    {
        QFETCH(bool, sim);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        ItemEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmCfgItens f(ed);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        auto *lista = campo<QListWidget>(f, "LstItens");
        st.s.dialogs.expectMessage(sim ? Dialogs::Answer::Yes : Dialogs::Answer::No, QStringLiteral("Remover este item?"));
        clicaItem(lista, 1, true);
        QVERIFY(st.s.dialogs.done());
        QCOMPARE(st.s.dialogs.shown().last().icon, Dialogs::Icon::Exclamation);
        QCOMPARE(st.s.dialogs.shown().last().buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(lista->count(), sim ? 1 : 2);
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"VarPar\" WHERE \"NoObjeto\" = 50")).toInt(), sim ? 0 : 1);
        f.accept();
    }
};

QTEST_MAIN(TestItemEditor)
#include "tst_itemeditor.moc"
