/*
 * Shows the exit Yes/No question and the PNG save chooser over the main window, and answers each
 * through its callback instead of a nested loop. Both methods reach the parent through a weak
 * reference and answer with an error at once if the window is gone. Each open dialog owns a heap
 * object holding its callback. The question's object is freed when the dialog is destroyed and the
 * chooser's object when it responds.
 */
#include "gtk.dialogs.h"

#include <memory>

#include "gtk.ptr.h"

namespace qv::gtk {

namespace {

constexpr const char* k_save_title = "保存图片";
constexpr const char* k_no_window_error = "the main window is gone";

// The exit question answers exactly once: on a response, or as "no" when the dialog is destroyed
// without one (its parent window went away).
struct ExitQuestion {
    // Emptied by the first answer, so any later answer does nothing.
    Dialogs::AskCallback done;

    void answer(bool agreed) {
        if (!done) return;
        // Cleared before the call, so the answer(false) from on_destroy, which follows every
        // response, returns at the check above.
        auto callback = std::move(done);
        done = nullptr;
        callback(agreed);
    }
    static void on_response(GtkDialog* dialog, gint response, gpointer self) {
        // Answers before destroying, because destroying runs on_destroy, which deletes this
        // object.
        static_cast<ExitQuestion*>(self)->answer(response == GTK_RESPONSE_YES);
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }
    static void on_destroy(GtkWidget*, gpointer self) {
        // Destroy is the last signal the dialog emits, so the question is freed here whatever
        // happened before.
        std::unique_ptr<ExitQuestion> question(static_cast<ExitQuestion*>(self));
        question->answer(false);
    }
};

struct SaveChooser {
    GObjectPtr<GtkFileChooserNative> chooser;
    Dialogs::PathCallback done;

    static void on_response(GtkNativeDialog* native, gint response, gpointer self_ptr) {
        std::unique_ptr<SaveChooser> self(static_cast<SaveChooser*>(self_ptr));
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
            // A null filename leaves the path empty, the same answer as a cancel.
            if (filename) path = filename.get();
        }
        // The chooser's last reference goes with `self`; the emission holds its own until it returns.
        self->done(std::move(path));
    }
};

// The user's Pictures folder if it exists as a directory, else the home folder.
std::string start_folder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (pictures && g_file_test(pictures, G_FILE_TEST_IS_DIR)) return pictures;
    return g_get_home_dir();
}

}  // namespace

WindowDialogs::WindowDialogs(GtkWindow* parent) { g_weak_ref_init(&m_parent, parent); }

WindowDialogs::~WindowDialogs() { g_weak_ref_clear(&m_parent); }

void WindowDialogs::ask_exit(AskCallback done) {
    // Either a strong reference or null; adopt takes that reference and releases it when the
    // method returns.
    auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&m_parent)));
    // The callback runs before ask_exit returns.
    if (!parent) return done(fail(k_no_window_error));
    GtkWidget* dialog = gtk_message_dialog_new(
        parent.get(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_INFO,
        GTK_BUTTONS_YES_NO, "%s", k_exit_question_title);
    if (!dialog) return done(fail("the exit question could not be created"));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", k_exit_question_message);
    gtk_window_set_title(GTK_WINDOW(dialog), k_exit_question_title);
    // Return alone keeps the window: losing unsent work takes a deliberate Yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);

    // Freed only by on_destroy.
    auto* question = new ExitQuestion{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(&ExitQuestion::on_response), question);
    g_signal_connect(dialog, "destroy", G_CALLBACK(&ExitQuestion::on_destroy), question);
    // Shown without a nested loop: the page keeps running while the question is open.
    gtk_window_present(GTK_WINDOW(dialog));
}

void WindowDialogs::choose_save_path(const std::string& suggested_name, PathCallback done) {
    auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&m_parent)));
    if (!parent) return done(fail(k_no_window_error));
    auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(k_save_title, parent.get(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    if (!chooser) return done(fail("the save dialog could not be created"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
    // An existing file is overwritten only after the chooser asks the user.
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_folder(files, start_folder().c_str());
    gtk_file_chooser_set_current_name(files, suggested_name.c_str());
    GtkFileFilter* png = gtk_file_filter_new();  // floating; the chooser sinks it
    gtk_file_filter_set_name(png, k_png_filter_name);
    gtk_file_filter_add_pattern(png, "*.png");
    gtk_file_chooser_add_filter(files, png);

    // Keeps the chooser alive after the local pointer goes out of scope, until on_response frees
    // it.
    auto* pending = new SaveChooser{chooser, std::move(done)};
    g_signal_connect(chooser.get(), "response", G_CALLBACK(&SaveChooser::on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

}  // namespace qv::gtk
