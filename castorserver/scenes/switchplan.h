// The "matrix set" text of a stored switching plan (prescenes, presets) and its sending: the text is
// rewritten to device names, the receivers' records take their new sources and the text leaves through
// the handler's ExeCommand.
#ifndef SWITCHPLAN_H
#define SWITCHPLAN_H

#include <map>
#include <string>

class CCmdHandler;

// "matrix set " and "<source> <receiver> " per entry, ", " between entries; empty for an empty plan.
std::string BuildPlanText(const std::map<std::string, std::string>& i_mapPlan);
// The text SendPlanText sends for a plan text ("," as words, device names); empty for an empty one.
std::string PlanTextToSend(const std::string& i_strText);
// Sends a non-empty plan text ("," as words, device names), with the two switch log lines; false
// (nothing sent) for an empty text.
bool SendPlanText(CCmdHandler& io_objHandler, const std::string& i_strText);

#endif
