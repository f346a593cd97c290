// Building the host-visible property table inside the object.
#pragma once

#include "host/plugin.h"

// Fills every descriptor and format record; reads only literals and the addresses of
// choiceValues. Called once, last in construction.
void buildPropertyTable(PlugIn& p);

// Address of descriptor id (0..25), what host code 27 carries; null for any other id.
const PropertyDescriptor* propertyDescriptor(const PlugIn& p, int32_t id);

// The choice lists: each item's label literal and the integer choosing it sets.
struct ChoiceSpec {
    const char* label;
    int32_t value;
};

enum { kChoiceListCount = 5, kMaxChoicesPerList = 6 };

struct ChoiceListSpec {
    int32_t propertyId;  // the list property whose descriptor points to this list
    int32_t itemCount;
    ChoiceSpec choices[kMaxChoicesPerList];  // in memory order, item 0 first
};

// All five lists, in the order their items lie in PropertyTable::items and choiceValues.
extern const ChoiceListSpec kChoiceListSpecs[kChoiceListCount];

// Writes the 19 choice values in item order, from kChoiceListSpecs: what construction
// stores in choiceValues, so the values and the items cannot drift apart.
void fillChoiceValues(int32_t (&values)[kChoiceCount]);
