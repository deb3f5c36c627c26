// Building the content tree of a document with 10,000 objects of 4 levels in
// the window's tree, against inserting the same nodes as bare items into a
// QTreeWidget (the toolkit's own cost). Limit: 1.5 times as long.

#include <benchmark/benchmark.h>

#include "../ratio_reporter.h"

#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"
#include "shell/frm_main.h"
#include "shell/node_tree.h"
#include "shell/qt_prompts.h"

namespace {

// Writes a generated document to a temporary folder, opens it in the real main window and times
// the rebuilding of its content tree. The same node list, taken once from the opened document,
// feeds a bare QTreeWidget loop that sets the floor. A third benchmark splits the window's work
// into computing nodes and filling items, and has no say in the exit code. All three share one
// setup, which needs a running QApplication.
constexpr double kLimit = 1.5;
constexpr int kObjects = 10000;

fixtures::CrpSpec ManyObjects() {
  using fixtures::EntrySpec;
  using fixtures::Id;
  fixtures::CrpSpec model;
  for (int i = 0; i < kObjects; ++i) {
    fixtures::BaseSpec base;
    // Indices spread so that the captions need real sorting.
    base.geomIndex = static_cast<uint8_t>((i * 37) % 200);
    base.typeIndex = static_cast<uint8_t>((i * 11) % 256);
    base.levels = {0, 1, 2, 3};
    // 7919 shares no factor with 10,000, so every object gets a different number, out of order: i
    // = 1 gives object7919, i = 2 gives object5838.
    const std::string name = "object" + std::to_string((i * 7919) % kObjects);
    fixtures::Bytes nameBytes;
    nameBytes.text(name, name.size() + 1);
    model.objects.push_back(EntrySpec::Container(
        fixtures::kObjectId,
        {EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1),
         EntrySpec::Data(Id("Name"), nameBytes, static_cast<int32_t>(name.size() + 1))}));
  }
  return model;
}

struct Setup {
  fixtures::TempDir dir;
  QtPrompts prompts;
  std::unique_ptr<frmMain> window;
  std::unique_ptr<QTreeWidget> bare;
  std::vector<TreeNode> shape;  // the same nodes, for the bare side
  std::vector<QString> captions;
};

// Runs once and keeps the result for the whole process, so the window and its document stay open
// across all benchmarks.
Setup& GetSetup() {
  static Setup* s = [] {
    auto* s = new Setup;
    const std::string path = s->dir.Path("many.crp");
    fixtures::WriteBytes(path, fixtures::BuildCrp(ManyObjects()));
    s->window = std::make_unique<frmMain>(s->prompts);
    s->window->show();
    if (!s->window->LoadFile(QString::fromStdString(path))) {
      std::fprintf(stderr, "the document did not open\n");
      std::abort();
    }
    s->shape = BuildContentTree(*s->window->Document());
    // Converted ahead of time, at the same indices as shape, so that BM_BareInsert does not pay
    // for the conversion from std::string.
    for (const TreeNode& n : s->shape) s->captions.push_back(QString::fromStdString(n.caption));
    s->bare = std::make_unique<QTreeWidget>();
    s->bare->setHeaderHidden(true);
    s->bare->setUniformRowHeights(true);
    s->bare->resize(s->window->Tree()->size());
    s->bare->show();
    // Handles the pending show and layout events now, before any timing starts.
    QApplication::processEvents();
    return s;
  }();
  return *s;
}

void BM_WindowBuildTree(benchmark::State& state) {
  Setup& s = GetSetup();
  for (auto _ : state) {
    s.window->BuildTree();
    benchmark::DoNotOptimize(s.window->Tree()->topLevelItemCount());
  }
  state.counters["nodes"] = double(s.shape.size());
}

// Information only: the window's build taken apart, computing the node list
// (model_ms) and turning it into tree items (fill_ms), timed where they run.
void BM_BuildTreeParts(benchmark::State& state) {
  Setup& s = GetSetup();
  auto* tree = dynamic_cast<NodeTree*>(s.window->Tree());
  double model = 0, fill = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto nodes = BuildContentTree(*s.window->Document());
    auto t1 = std::chrono::steady_clock::now();
    tree->setUpdatesEnabled(false);
    tree->Fill(std::move(nodes));
    tree->setUpdatesEnabled(true);
    auto t2 = std::chrono::steady_clock::now();
    // Sums seconds over all iterations; the counters below divide by the iteration count, so 0.5 s
    // over 10 iterations reads as 50 ms.
    model += std::chrono::duration<double>(t1 - t0).count();
    fill += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["model_ms"] = model * 1e3 / double(state.iterations());
  state.counters["fill_ms"] = fill * 1e3 / double(state.iterations());
}

// The toolkit's floor: the same tree shape and texts, already at hand, built
// detached and inserted in one call, replacing the previous items.
void BM_BareInsert(benchmark::State& state) {
  Setup& s = GetSetup();
  for (auto _ : state) {
    s.bare->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> groups;
    QList<QTreeWidgetItem*> children;
    QTreeWidgetItem* group = nullptr;
    QTreeWidgetItem* entry = nullptr;
    // Relies on parents coming before their children in the list. For depths 0, 1, 2, 2, 1, 0 the
    // two deep nodes go under the first entry, and the second 0 hands both entries to the first
    // group.
    for (size_t i = 0; i < s.shape.size(); ++i) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, s.captions[i]);
      switch (s.shape[i].depth) {
        case 0:
          // A new group closes the previous one; on the first node there is none yet.
          if (group) group->addChildren(children);
          children.clear();
          group = item;
          groups.append(item);
          break;
        case 1:
          entry = item;
          children.append(item);
          break;
        // Any depth above 1 hangs directly on the latest entry.
        default:
          entry->addChild(item);
      }
    }
    // No further group follows to close the last one, so its entries are attached here.
    if (group) group->addChildren(children);
    // Deletes the previous iteration's items; the tree then takes ownership of the new ones.
    s.bare->clear();
    s.bare->addTopLevelItems(groups);
    s.bare->setUpdatesEnabled(true);
    benchmark::DoNotOptimize(s.bare->topLevelItemCount());
  }
  state.counters["nodes"] = double(s.shape.size());
}

BENCHMARK(BM_WindowBuildTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildTreeParts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Runs before QApplication has removed its own options from argv, so a Qt option such as -style
  // is reported as unrecognized and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QApplication app(argc, argv);

  const Setup& s = GetSetup();
  std::printf("document: %d objects of 4 levels, %zu tree nodes\n", kObjects, s.shape.size());

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool within = reporter.PrintRatio("BM_WindowBuildTree", "BM_BareInsert", "building the tree",
                                          "bare insertion", kLimit);
  std::printf("  build %.1f ms, bare insertion %.1f ms\n", reporter.Seconds("BM_WindowBuildTree") * 1e3,
              reporter.Seconds("BM_BareInsert") * 1e3);
  return within ? 0 : 1;
}
