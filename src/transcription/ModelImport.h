#pragma once

#include "core/Result.h"
#include "transcription/WhisperModel.h"

#include <QString>

#include <optional>

namespace whisper {
struct Hparams;
}

// Puts a Whisper model file the user already has into the model store, so it can be used without
// a network. The file is checked by the engine's own loader; a file it accepts is matched to the
// model size it is (by its dimensions) and copied under that variant exactly as a download would
// leave it (the weights file, then the marker), replacing an earlier copy in one step. Blocks for
// the check and the copy: run it on a worker thread.
namespace ModelImport {

// The offered model size a file with these dimensions is, or nothing.
std::optional<WhisperModel> matchingModel(const whisper::Hparams& hparams);

// The size the file was stored as, or why it was refused: invalidModelFile (the loader's reason),
// unknownModelSize, diskFull or fileSystem.
Result<WhisperModel> importFile(const QString& sourcePath, const QString& downloadBase);

} // namespace ModelImport
