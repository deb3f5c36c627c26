#pragma once
#include <QString>
#include <functional>
#include <string>

class Prompts;
class QWidget;

// What the window and the views share at the edge between Qt and the core.
namespace ui {

// Document text (single-byte code page 1252) shown in Qt.
QString FromDocText(const std::string& cp1252);
// Qt text as document text; *lossy tells whether a character had to become "?".
std::string ToDocText(const QString& text, bool* lossy);
// A path as the bytes the file system uses, for the core.
std::string LocalPath(const QString& path);

// Runs a command; an error from it ends the command and is shown in a message
// box with its reason, leaving the window usable. True when it ran to its end.
bool Guarded(Prompts& prompts, QWidget* owner, const std::function<void()>& command);

}  // namespace ui
