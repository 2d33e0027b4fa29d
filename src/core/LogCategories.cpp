/*
 * Defines the twelve logging categories, each named "quillo." plus its area and enabled from info
 * upward by default. The shared "quillo." prefix is what makes Log.cpp route their messages to
 * standard output.
 */
#include "core/LogCategories.h"

namespace LogCategory {
Q_LOGGING_CATEGORY(app, "quillo.app", QtInfoMsg)
Q_LOGGING_CATEGORY(hotkey, "quillo.hotkey", QtInfoMsg)
Q_LOGGING_CATEGORY(audio, "quillo.audio", QtInfoMsg)
Q_LOGGING_CATEGORY(dictation, "quillo.dictation", QtInfoMsg)
Q_LOGGING_CATEGORY(transcription, "quillo.transcription", QtInfoMsg)
Q_LOGGING_CATEGORY(engine, "quillo.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(models, "quillo.models", QtInfoMsg)
Q_LOGGING_CATEGORY(paste, "quillo.paste", QtInfoMsg)
Q_LOGGING_CATEGORY(history, "quillo.history", QtInfoMsg)
Q_LOGGING_CATEGORY(settings, "quillo.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(portal, "quillo.portal", QtInfoMsg)
Q_LOGGING_CATEGORY(desktop, "quillo.desktop", QtInfoMsg)
} // namespace LogCategory
