#pragma once
#include <functional>
#include <span>
#include <string>

// The batch form of a command that makes one output from one model:
// `--out-dir DIR [--jobs N] CRP...`. Each input is done on its own, on every
// core; an input that cannot be done is named on stderr with the reason
// ("PATH: REASON"), and the others go on.
//
// The output of an input is DIR/<its file name without the extension><extension>
// (DIR/car.glb for cars/car.crp and ".glb"; DIR/car for an empty extension,
// a folder of its own for commands that write several files). An input whose
// output is that of an earlier input is refused and nothing is written for it.
// DIR is made when it is missing.
//
// `one` reads the input and writes the output, and returns what the single
// form would print on stderr (lines ending in '\n', or nothing): those lines
// go to stderr in the order of the inputs, each after "PATH: ", as the workers
// would mix them. It raises CliRefusal or any other exception for an input it
// cannot do. A last line counts the inputs written and refused ("8 inputs: 6
// written, 2 refused"). Returns the exit status: 0 when every input was done,
// 1 when any was refused.
int RunBatch(std::span<const std::string> inputs, const std::string& outDir, const std::string& extension, int jobs,
             const std::function<std::string(const std::string& input, const std::string& output)>& one);
