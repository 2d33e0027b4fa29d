/*
 * Builds a request from the user's choices; Automatic leaves the language unset, and cancel stays
 * null.
 */
#include "transcription/RecognitionRequest.h"

RecognitionRequest RecognitionRequest::make(InputLanguage language, bool translateToEnglish,
                                            RecognitionSettings settings)
{
    RecognitionRequest request;
    request.translateToEnglish = translateToEnglish;
    if (language != InputLanguage::Automatic)
        request.language = InputLanguages::rawValue(language);
    request.settings = std::move(settings);
    return request;
}
