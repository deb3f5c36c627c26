#pragma once
#include <functional>
#include <string_view>

// The core never shows anything itself. Where it must tell the user something
// (the vector list's out-of-range read), it calls the host's handler, which the
// window program turns into a message box and tests can observe.
namespace host {

using MessageHandler = std::function<void(std::string_view message)>;

// Installs a handler and returns the previous one. An empty handler drops messages.
MessageHandler SetMessageHandler(MessageHandler handler);
void ShowMessage(std::string_view message);

// Installs a handler for the lifetime of the object, restoring the old one after.
class ScopedMessageHandler {
 public:
  explicit ScopedMessageHandler(MessageHandler handler) : previous_(SetMessageHandler(std::move(handler))) {}
  ~ScopedMessageHandler() { SetMessageHandler(std::move(previous_)); }
  ScopedMessageHandler(const ScopedMessageHandler&) = delete;
  ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

 private:
  MessageHandler previous_;
};

}  // namespace host
