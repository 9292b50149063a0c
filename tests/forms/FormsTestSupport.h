#pragma once
// Test fixtures for the form framework: record what reaches the application exception
// handler, answer message boxes without showing them, and drive a real modal message box
// from a timer.

#include "forms/ExceptionRoute.h"
#include "forms/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace korva::forms::test {

// Installs a recording application exception handler for its lifetime.
class ExceptionRecorder {
public:
    struct Report {
        QPointer<QObject> sender;
        QString text;
    };

    ExceptionRecorder()
        : m_previous(
              setApplicationExceptionHandler([this](QObject* sender, const std::exception& e) {
                  reports.push_back({sender, QString::fromUtf8(e.what())});
              })) {}
    ~ExceptionRecorder() { setApplicationExceptionHandler(std::move(m_previous)); }
    ExceptionRecorder(const ExceptionRecorder&) = delete;
    ExceptionRecorder& operator=(const ExceptionRecorder&) = delete;

    QStringList texts() const {
        QStringList list;
        for (const Report& r : reports)
            list << r.text;
        return list;
    }

    std::vector<Report> reports;

private:
    ExceptionHandler m_previous;
};

// Answers every message box with `answer` and records the requests, for its lifetime.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_previous(MessageBoxes::setPresenter([this, answer](const MessageRequest& request) {
            requests.push_back(request);
            if (onShow)
                onShow(request);
            return answer;
        })) {}
    ~MessageBoxRecorder() { MessageBoxes::setPresenter(std::move(m_previous)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageRequest> requests;
    // Runs while the box would be up.
    std::function<void(const MessageRequest&)> onShow;

private:
    MessageBoxes::Presenter m_previous;
};

// Polls, from a timer that dies with it, for the next real modal QMessageBox, runs `whileUp`
// on it and then presses `answer`, for up to `maxBoxes` boxes. It waits for a box as long as
// the test lives: a box that comes late on a busy machine is still answered, and a box that
// never comes hangs nothing.
class ModalBoxDriver : public QObject {
public:
    ModalBoxDriver(std::function<void(QMessageBox*)> whileUp,
                   QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_whileUp(std::move(whileUp))
        , m_answer(answer) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    int handled = 0;
    int maxBoxes = 1;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        ++handled;
        if (m_whileUp)
            m_whileUp(box);
        if (QAbstractButton* button = box->button(m_answer))
            button->click();
        else
            box->reject();
        if (handled >= maxBoxes)
            m_timer.stop();
    }

    std::function<void(QMessageBox*)> m_whileUp;
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

} // namespace korva::forms::test
