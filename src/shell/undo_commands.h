#pragma once
#include <QUndoCommand>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCRPFile;
class CEntry;

// The steps of the document's undo stack. Each holds only what its command
// changed. Every step is pushed after its command has run, so the first
// redo (the one QUndoStack makes on push) does nothing; each later undo or
// redo ends with the refresh callback, which shows the document as it now is.
// The stack is strictly last in, first out, so a step is always undone on the
// very document state it left behind.

// The content of an entry as it would be saved: its record fields and its
// payload bytes, with everything below it. Equal content means a command
// changed nothing.
std::string EntryContent(const CEntry& entry);
// Exchanges everything two entries hold. The entries themselves stay where
// they are, so the document's lists and the tree's keys keep pointing at them.
void SwapContent(CEntry& a, CEntry& b);

class DocumentStep : public QUndoCommand {
 public:
  DocumentStep(const QString& text, std::function<void()> refresh) : QUndoCommand(text), refresh_(std::move(refresh)) {}
  void undo() final;
  void redo() final;

 protected:
  virtual void Undo() = 0;
  virtual void Redo() = 0;

 private:
  std::function<void()> refresh_;
  bool pushed_ = false;
};

// Entries whose content a command changed: the step keeps the other content
// (before the command, or after it once undone) and swaps it back in.
class EntryContentStep : public DocumentStep {
 public:
  EntryContentStep(const QString& text, std::vector<std::shared_ptr<CEntry>> live,
                   std::vector<std::shared_ptr<CEntry>> other, std::function<void()> refresh);

 protected:
  void Undo() override { Swap(); }
  void Redo() override { Swap(); }

 private:
  void Swap();
  std::vector<std::shared_ptr<CEntry>> live_, other_;
};

// An entry that went into or out of the document's object or misc list.
class EntryListStep : public DocumentStep {
 public:
  enum class Change { Inserted, Removed };
  EntryListStep(const QString& text, CCRPFile& doc, bool misc, Change change, int32_t position,
                std::shared_ptr<CEntry> entry, std::function<void()> refresh);

 protected:
  void Undo() override;
  void Redo() override;

 private:
  void Insert();
  void Remove();
  CCRPFile& doc_;
  bool misc_;
  Change change_;
  int32_t position_;
  std::shared_ptr<CEntry> entry_;
};

// The Type Index of some objects moved by one amount.
class TypeIndexShiftStep : public DocumentStep {
 public:
  TypeIndexShiftStep(const QString& text, std::vector<std::shared_ptr<CEntry>> objects, int shift,
                     std::function<void()> refresh);

 protected:
  void Undo() override { Shift(-shift_); }
  void Redo() override { Shift(shift_); }

 private:
  void Shift(int by);
  std::vector<std::shared_ptr<CEntry>> objects_;
  int shift_;
};
