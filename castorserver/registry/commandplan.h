// Planning of a command: its texts worked out before it runs, without a trace. While a CCommandPlan
// lives on a thread, the device records that the resolve and parse steps would create or update are
// drafts held by the plan, and those steps write no log line.
#ifndef COMMANDPLAN_H
#define COMMANDPLAN_H

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDevice;

// One plan per thread at a time; a plan made while one lives on the thread joins it. The drafts are
// seen by FindDevice on the planning thread only and die with the plan; the registry, the stores and
// the log stay as they were.
class CCommandPlan
{
  public:
    CCommandPlan();
    ~CCommandPlan();
    CCommandPlan(const CCommandPlan&) = delete;
    CCommandPlan& operator=(const CCommandPlan&) = delete;

    // The plan of the calling thread, or null.
    static CCommandPlan* Current();

    // A draft carrying that name as device, true or alias name (the first made), or null.
    CDevice* FindDraft(const std::string& i_strName) const;
    // The draft of a registry record, or null when it has none.
    CDevice* DraftOf(const CDevice* i_pRecord) const;
    // The record to update: a draft itself, else the draft of the registry record (copied on first use).
    CDevice* Writable(CDevice* i_pDevice);
    // A new record of that name, as FindOrCreateDevice would make it, held as a draft.
    CDevice* Create(const std::string& i_strName);

  private:
    bool m_bOwner;
    std::vector<std::unique_ptr<CDevice>> m_vecDrafts;
    std::map<const CDevice*, CDevice*> m_mapDraftOf;
};

// True while the calling thread plans a command: the resolve and parse steps then log nothing.
bool IsPlanning();

// A log line of a resolve or parse step: written when the command runs, left out while it is planned.
#define UNLESS_PLANNING(...)                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (!IsPlanning())                                                                                   \
        {                                                                                                    \
            __VA_ARGS__;                                                                                     \
        }                                                                                                    \
    } while (0)

#endif
