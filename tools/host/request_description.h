// A job's settings in words, for the messages with which a driver refuses a
// combination that has no print mode.
#pragma once

#include <string>

#include "mode_facts.h"

namespace inkweave::host {

// "media code 7, quality draft (code 20), a4, borderless".
std::string describeRequest(const JobRequest& request);

// The qualities that print on the request's media with its paper, borderless
// and black-only choices, by name and comma-separated; empty when none does.
std::string qualitiesThatPrint(const JobRequest& request);

// "no print mode for ...; with these choices the qualities ... print".
std::string noPrintModeMessage(const JobRequest& request);

}  // namespace inkweave::host
