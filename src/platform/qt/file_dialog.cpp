/*
 * Builds the Qt file dialogs that answer the application's pick requests. FileDialogBackend
 * receives a request and queues a lambda onto the application object's thread. That lambda builds
 * an open or save dialog and shows it without blocking. Each dialog holds the shared reply,
 * answers it through its fileSelected or rejected signal, and deletes itself when closed. The save
 * dialog overrides accept() so that choosing an existing file shows a warning and leaves the
 * dialog open instead of offering to overwrite.
 */
#include "platform/qt/file_dialog.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace dbc::ui::qt {

namespace {

QString name_filter(FileFilter const& f) {
    QStringList globs;
    for (auto const& g : f.globs) {
        globs << QString::fromStdString(g);
    }
    // Example: name "Text" with globs *.txt and *.md gives "Text (*.txt *.md)", the form
    // QFileDialog parses into patterns.
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.name), globs.join(' '));
}

// QFileDialog asks "Replace?" for an existing file unless told not to; saying yes would
// lead to a failed exclusive create. This dialog refuses such a choice instead and stays open.
class SaveDialog final : public QFileDialog {
public:
    SaveDialog(QWidget* parent, QString const& title) : QFileDialog(parent, title) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        // Turns off QFileDialog's own replace question, so the accept() override below is what
        // decides about existing files.
        setOption(QFileDialog::DontConfirmOverwrite, true);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    }

    void accept() override {
        // value(0) gives an empty string when nothing is selected, and that case passes straight
        // to the base accept().
        QString const chosen = selectedFiles().value(0);
        QFileInfo const info(chosen);
        // Directories are let through so the base accept() can handle them itself.
        if (!chosen.isEmpty() && info.exists() && !info.isDir()) {
            auto* box =
                new QMessageBox(QMessageBox::Warning, windowTitle(),
                                existing_file_message(info.fileName()), QMessageBox::Ok, this);
            // The warning frees itself when dismissed; returning without calling the base accept()
            // keeps this dialog open for another name.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("existing-file-message"));
            box->open();
            return;
        }
        QFileDialog::accept();
    }
};

class FileDialogBackend final : public PortalBackend {
public:
    explicit FileDialogBackend(QWidget* parent) : m_parent(parent) {}

    // Runs on the portal thread: hands the request to the UI thread and returns. The reply
    // travels with the dialog; if the application ends first it is dropped, which
    // disconnects the receiver.
    void pick(PickRequest const& request, PickReply reply) override {
        // The reply is moved into a shared_ptr so the queued lambda and both of the dialog's
        // signal handlers share one reply object.
        auto shared = std::make_shared<PickReply>(std::move(reply));
        // QPointer becomes null if the parent widget is destroyed before the queued call runs, and
        // the dialog is then made without a parent.
        QPointer<QWidget> parent = m_parent;
        // Queued onto the application object, the lambda runs later in that thread's event loop,
        // so pick() returns at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [request, shared, parent] {
                auto* dialog = request.kind() == PickRequest::Kind::Open
                                   ? make_open_dialog(request, parent.data(), shared)
                                   : make_save_dialog(request, parent.data(), shared);
                // open() shows the dialog without a nested event loop; the answer arrives later
                // through the connected signals.
                dialog->open();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

QString existing_file_message(QString const& file_name) {
    return QStringLiteral("“%1” already exists. Files are never replaced: choose a new name.")
        .arg(file_name);
}

QFileDialog* make_save_dialog(PickRequest const& request, QWidget* parent,
                              std::shared_ptr<PickReply> reply) {
    auto* dialog = new SaveDialog(parent, QString::fromStdString(request.title()));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.accept_label()));
    QStringList filters;
    for (auto const& f : request.filters()) {
        filters << name_filter(f);
    }
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    dialog->selectFile(QString::fromStdString(request.suggested_name()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the connection context, so both handlers are disconnected when it deletes
    // itself; OK answers the reply with the chosen path.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [reply](QString const& file) {
        reply->path(std::filesystem::path(file.toStdString()));
    });
    // Cancelling or closing the dialog emits rejected, which answers the reply with a
    // cancellation.
    QObject::connect(dialog, &QDialog::rejected, dialog, [reply] { reply->cancelled(); });
    return dialog;
}

QFileDialog* make_open_dialog(PickRequest const& request, QWidget* parent,
                              std::shared_ptr<PickReply> reply) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.title()));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets only a present file be chosen, so this dialog needs no accept() override.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.accept_label()));
    QStringList filters;
    for (auto const& f : request.filters()) {
        filters << name_filter(f);
    }
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [reply](QString const& file) {
        reply->path(std::filesystem::path(file.toStdString()));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [reply] { reply->cancelled(); });
    return dialog;
}

std::shared_ptr<PortalBackend> make_file_dialog_backend(QWidget* parent) {
    return std::make_shared<FileDialogBackend>(parent);
}

} // namespace dbc::ui::qt
