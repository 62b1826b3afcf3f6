#include "platform/qt/file_dialog.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace dbc::ui::qt {

namespace {

QString name_filter(FileFilter const& f) {
    QStringList globs;
    for (auto const& g : f.globs) {
        globs << QString::fromStdString(g);
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.name), globs.join(' '));
}

class FileDialogBackend final : public PortalBackend {
public:
    explicit FileDialogBackend(QWidget* parent) : m_parent(parent) {}

    // Runs on the portal thread: hands the request to the UI thread and returns. The reply
    // travels with the dialog; if the application ends first it is dropped, which
    // disconnects the receiver.
    void pick(PickRequest const& request, PickReply reply) override {
        auto shared = std::make_shared<PickReply>(std::move(reply));
        QPointer<QWidget> parent = m_parent;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [request, shared, parent] {
                auto* dialog =
                    new QFileDialog(parent.data(), QString::fromStdString(request.title()));
                dialog->setOption(QFileDialog::DontUseNativeDialog, true);
                dialog->setAcceptMode(QFileDialog::AcceptSave);
                dialog->setFileMode(QFileDialog::AnyFile);
                dialog->setLabelText(QFileDialog::Accept,
                                     QString::fromStdString(request.accept_label()));
                QStringList filters;
                for (auto const& f : request.filters()) {
                    filters << name_filter(f);
                }
                if (!filters.isEmpty()) {
                    dialog->setNameFilters(filters);
                }
                dialog->selectFile(QString::fromStdString(request.suggested_name()));
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                                 [shared](QString const& file) {
                                     shared->path(std::filesystem::path(file.toStdString()));
                                 });
                QObject::connect(dialog, &QDialog::rejected, dialog,
                                 [shared] { shared->cancelled(); });
                dialog->open();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

std::shared_ptr<PortalBackend> make_file_dialog_backend(QWidget* parent) {
    return std::make_shared<FileDialogBackend>(parent);
}

} // namespace dbc::ui::qt
