#pragma once
// Fixtures of the error translator's tests: a session bound to the library as the host binds
// it (start-up, hand-over, DBSync) on a scratch database with the suite's schema, and a
// recorder that stands in for the modal show of the translator's windows.

#include "TestBackends.h"

#include <DbSchema.h>
#include <db/Database.h>
#include <errors/U_Erro.h>
#include <errors/U_ProcessarContabilizacaoInconsistencia.h>
#include <forms/Form.h>
#include <plugin/Library.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

#include <functional>
#include <vector>

namespace korva::errors::test {

class BoundSession {
public:
    explicit BoundSession(db::Backend backend, bool sync = true)
        : m_scratch(backend) {
        if (!m_scratch.isValid()) {
            m_error = m_scratch.errorString();
            return;
        }
        try {
            dbtools::installSchema(m_scratch.db());
            plugin::startup();
            if (sync)
                plugin::dbSync(&m_scratch.db());
        } catch (const std::exception& e) {
            m_error = QString::fromUtf8(e.what());
        }
    }
    ~BoundSession() { plugin::libExit(); }
    BoundSession(const BoundSession&) = delete;
    BoundSession& operator=(const BoundSession&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QSqlDatabase& db() { return m_scratch.db(); }
    db::Backend backend() const { return m_scratch.backend(); }
    void exec(const QString& sql) { m_scratch.exec(sql); }
    QVariant scalar(const QString& sql) {
        QSqlQuery q(m_scratch.db());
        if (!q.exec(sql) || !q.next())
            throw std::runtime_error(
                QString(sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
        return q.value(0);
    }
    // Pending inconsistencies: one per description, company 1, on 14 Dec 2026.
    void addPending(const QStringList& descriptions) {
        int key = 100;
        for (const QString& d : descriptions) {
            QSqlQuery q(m_scratch.db());
            q.prepare(QStringLiteral(
                "insert into korva_fis.inconsistencia_contabil_pendente "
                "(codigo_empresa, data, chave, especie, documento, descricao_erro) values "
                "(1, :data, :chave, 'NOTA FISCAL', :documento, :descricao)"));
            q.bindValue(QStringLiteral(":data"), m_scratch.backend() == db::Backend::SQLite
                                                     ? QVariant(QStringLiteral("2026-12-14"))
                                                     : QVariant(QDate(2026, 12, 14)));
            q.bindValue(QStringLiteral(":chave"), ++key);
            q.bindValue(QStringLiteral(":documento"), QStringLiteral("NF %1").arg(key));
            q.bindValue(QStringLiteral(":descricao"), d);
            if (!q.exec())
                throw std::runtime_error(q.lastError().text().toStdString());
        }
    }
    int count(const QString& table) {
        return scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }

private:
    korva::test::ScratchDatabase m_scratch;
    QString m_error;
};

#define KORVA_BOUND_SESSION(var)                                                                   \
    QFETCH(korva::db::Backend, backend);                                                           \
    KORVA_SKIP_UNLESS_AVAILABLE(backend);                                                          \
    korva::errors::test::BoundSession var(backend);                                                \
    QVERIFY2(var.isValid(), qPrintable(var.errorString()))

// Stands in for the modal show of the translator's windows for its lifetime: records what
// each window shows while it would be up, then lets it go (or runs `whileUp`).
class ModalRecorder {
public:
    struct Shown {
        QString form;
        QString memo;  // F_Erro
        int rows = -1; // the viewer's grid
        QString total; // the viewer's footer
    };

    ModalRecorder()
        : m_previous(setModalRunner([this](forms::Form& form) {
            Shown s;
            s.form = form.objectName();
            if (auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
                s.memo = memo->toPlainText();
            if (auto* grid = form.findChild<QTableView*>(QStringLiteral("cxGrid1")))
                s.rows = grid->model()->rowCount();
            if (auto* total = form.findChild<QLabel*>(QStringLiteral("lbTotal")))
                s.total = total->text();
            shown.push_back(s);
            if (whileUp)
                whileUp(form);
        })) {}
    ~ModalRecorder() { setModalRunner(std::move(m_previous)); }
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;

    std::vector<Shown> shown;
    std::function<void(forms::Form&)> whileUp;

private:
    ModalRunner m_previous;
};

} // namespace korva::errors::test
