#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CEntry;

// Where the views hand their changes to the document, so that each change
// becomes one step the user can undo.
class EditSink {
 public:
  virtual ~EditSink() = default;
  // Runs change, which may alter only the given entries (object or misc
  // entries, with everything below them). When it altered them, the change
  // becomes one undo step called text; when it altered nothing, or raised an
  // error, no step is left (and after an error the entries are as they were;
  // the error goes on to the caller).
  virtual void Edit(const QString& text, const std::vector<std::shared_ptr<CEntry>>& entries,
                    const std::function<void()>& change) = 0;
};

// Runs a view's change through the sink, or directly when there is none.
inline void RunEdit(EditSink* sink, const QString& text, const std::vector<std::shared_ptr<CEntry>>& entries,
                    const std::function<void()>& change) {
  if (sink)
    sink->Edit(text, entries, change);
  else
    change();
}
