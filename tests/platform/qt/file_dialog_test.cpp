/*
 * Checks that the save dialog from make_save_dialog refuses a file that already exists instead of
 * asking to replace it. A capturing backend supplies a real reply channel without showing
 * anything. Accepting on an existing file must show a message, leave the dialog unaccepted and
 * leave the receiver pending. Accepting on a new file must then deliver that path, while the
 * existing file keeps its content.
 */
#include "platform/qt/file_dialog.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

namespace dbc::ui::qt {
namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // The last argument 0 leaves a platform already chosen in the environment as it is, and
        // otherwise selects offscreen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "file_dialog";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Hands the portal's reply to the test instead of showing anything.
class CapturingBackend final : public PortalBackend {
public:
    // Fulfils the promise with the reply, so one backend serves one pick: a second pick would set
    // the promise twice. reply() blocks until pick has run and can be called only once.
    void pick(PickRequest const&, PickReply reply) override {
        m_reply.set_value(std::make_shared<PickReply>(std::move(reply)));
    }
    std::shared_ptr<PickReply> reply() { return m_reply.get_future().get(); }

private:
    std::promise<std::shared_ptr<PickReply>> m_reply;
};

TEST(SaveDialog, RefusesAnExistingFileInsteadOfOfferingToReplaceIt) {
    // Two random draws in the folder name keep concurrent runs from sharing a directory.
    std::random_device rd;
    auto const dir = std::filesystem::temp_directory_path() /
                     ("dbc-save-dialog-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto const existing = dir / "taken.csv";
    std::ofstream(existing) << "keep";

    auto backend = std::make_shared<CapturingBackend>();
    set_portal_backend(backend);
    auto receiver = PickRequest::save("Export query results", "Export CSV", "query-results.csv")
                        .filter(FileFilter("CSV (comma-separated values)").glob("*.csv"))
                        .send();
    auto reply = backend->reply();
    // Cleared once the reply is captured, so nothing later is routed to this backend.
    set_portal_backend(nullptr);

    auto const request = PickRequest::save("Export query results", "Export CSV", "x.csv");
    QFileDialog* dialog = make_save_dialog(request, nullptr, reply);
    // Qt's own overwrite confirmation is off; refusing an existing file is left to the dialog.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->setDirectory(QString::fromStdString(dir.string()));
    dialog->selectFile(QString::fromStdString(existing.string()));
    static_cast<QDialog*>(dialog)->accept(); // the Save button's slot
    auto* message = dialog->findChild<QMessageBox*>("existing-file-message");
    ASSERT_NE(message, nullptr) << "the refusal is said";
    EXPECT_EQ(message->text(), existing_file_message("taken.csv"));
    EXPECT_TRUE(message->text().contains("never replaced"));
    // After the refusal the dialog is not accepted and nothing is sent, so the receiver still
    // reads as pending.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(std::holds_alternative<PickPending>(receiver.try_recv()));
    message->close();

    auto const fresh = dir / "fresh.csv";
    dialog->selectFile(QString::fromStdString(fresh.string()));
    // The same dialog, accepted on a file that does not exist, sends the picked path at once.
    static_cast<QDialog*>(dialog)->accept(); // the Save button's slot
    auto const answer = receiver.try_recv();
    ASSERT_TRUE(std::holds_alternative<PickedPath>(answer));
    EXPECT_EQ(std::get<PickedPath>(answer).path, fresh);
    {
        std::ifstream in(existing);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "keep");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace dbc::ui::qt
