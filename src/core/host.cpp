/*
 * Keeps one handler for the whole process, which SetMessageHandler swaps and ShowMessage calls if
 * it is not empty.
 */
#include "core/host.h"

#include <utility>

namespace host {
namespace {
MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}
}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void ShowMessage(std::string_view message) {
  if (Handler()) Handler()(message);
}

}  // namespace host
