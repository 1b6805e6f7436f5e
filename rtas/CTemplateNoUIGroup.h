#pragma once

#include "platform/rtaslib/GroupSide.h"

/** The plug-in's group: its identity, the mono and stereo effect types, and the view factory. */
class CTemplateNoUIGroup : public CEffectGroup
{
public:
    CTemplateNoUIGroup();
    void Initialize() override;
    ~CTemplateNoUIGroup() override;

protected:
    void CreateEffectTypes() override;
};
