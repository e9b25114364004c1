#pragma once
// The progress window's texts, by the user's language: the built-in ones, or
// those the release chose.

#include "base/wide_text.h"
#include "unpack/settings_record.h"

// Whether the language is German, of any sublanguage (primary language 7).
bool IsGerman(unsigned language_id);

// The built-in wait message: German for German, English otherwise.
const wchar_t* WaitMessageFor(unsigned language_id);

// The title and the wait message for `language_id`: for German the release's
// German ones, else its others, else the built-in German ones; for every other
// language its others, else the built-in ones. False when out of memory.
bool ChooseWindowTexts(const Settings& settings, unsigned language_id, WideText& title, WideText& message);
