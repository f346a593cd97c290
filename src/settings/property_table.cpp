#include "settings/property_table.h"

void buildPropertyTable(PlugIn&) {}

const PropertyDescriptor* propertyDescriptor(const PlugIn& p, int32_t id)
{
    return &p.propertyTable.descriptors[id];
}
