// Planning of a command: the plan of the thread and its drafts of device records.
#include "commandplan.h"

#include "device.h"

namespace
{
thread_local CCommandPlan* t_pPlan = nullptr;
} // namespace

CCommandPlan::CCommandPlan() : m_bOwner(t_pPlan == nullptr)
{
    if (m_bOwner)
    {
        t_pPlan = this;
    }
}

CCommandPlan::~CCommandPlan()
{
    if (m_bOwner)
    {
        t_pPlan = nullptr;
    }
}

CCommandPlan* CCommandPlan::Current()
{
    return t_pPlan;
}

CDevice* CCommandPlan::FindDraft(const std::string& i_strName) const
{
    if (i_strName.empty())
    {
        return nullptr;
    }
    // Drafts belong to this thread alone: their names are read without the registry mutex.
    for (const std::unique_ptr<CDevice>& pDraft : m_vecDrafts)
    {
        if (pDraft->m_strTrueName == i_strName || pDraft->m_strAliasName == i_strName ||
            pDraft->m_strDevName == i_strName)
        {
            return pDraft.get();
        }
    }
    return nullptr;
}

CDevice* CCommandPlan::DraftOf(const CDevice* i_pRecord) const
{
    auto it = m_mapDraftOf.find(i_pRecord);
    return it == m_mapDraftOf.end() ? nullptr : it->second;
}

CDevice* CCommandPlan::Writable(CDevice* i_pDevice)
{
    if (i_pDevice->m_bDraft)
    {
        return i_pDevice;
    }
    if (CDevice* pDraft = DraftOf(i_pDevice))
    {
        return pDraft;
    }
    std::unique_ptr<CDevice> pDraft;
    {
        // Every field of the record as it is at this moment.
        OSMutexLocker objLocker(GetDeviceMutex());
        pDraft.reset(new CDevice(*i_pDevice));
    }
    pDraft->MakeDraft();
    m_mapDraftOf[i_pDevice] = pDraft.get();
    m_vecDrafts.push_back(std::move(pDraft));
    return m_vecDrafts.back().get();
}

CDevice* CCommandPlan::Create(const std::string& i_strName)
{
    std::unique_ptr<CDevice> pDraft(new CDevice());
    pDraft->MakeDraft();
    pDraft->SetDevName(i_strName);
    m_vecDrafts.push_back(std::move(pDraft));
    return m_vecDrafts.back().get();
}

bool IsPlanning()
{
    return t_pPlan != nullptr;
}
