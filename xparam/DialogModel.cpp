#include "xparam/DialogModel.h"

namespace xparam {

Control& DialogModel::add(int id, ControlKind kind, std::wstring caption)
{
    Control& control = m_controls[id];
    if (control.id == 0)
        m_order.push_back(id);
    control.id = id;
    control.kind = kind;
    control.caption = std::move(caption);
    return control;
}

int DialogModel::radioValue(const std::vector<int>& group) const
{
    for (std::size_t i = 0; i < group.size(); ++i)
        if (at(group[i]).check)
            return static_cast<int>(i);
    return -1;
}

void DialogModel::setRadioValue(const std::vector<int>& group, int value)
{
    for (std::size_t i = 0; i < group.size(); ++i)
        at(group[i]).check = static_cast<int>(i) == value ? 1 : 0;
}

}  // namespace xparam
