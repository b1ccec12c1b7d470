// The exit question and the save dialog, modal to the main window.
#pragma once

#include <gtk/gtk.h>

#include "dialogs.h"

namespace qv::gtk {

class WindowDialogs final : public Dialogs {
public:
    explicit WindowDialogs(GtkWindow* parent);
    WindowDialogs(const WindowDialogs&) = delete;
    WindowDialogs& operator=(const WindowDialogs&) = delete;
    ~WindowDialogs() override;

    void ask_exit(AskCallback done) override;
    void choose_save_path(const std::string& suggested_name, PathCallback done) override;

private:
    // Weak: the commands outlive the window, and a dialog needs a live parent.
    GWeakRef m_parent;
};

}  // namespace qv::gtk
