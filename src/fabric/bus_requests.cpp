// The bus-request vocabulary.
#include "fabric/bus_requests.h"

// Gives each request code its printed name for warnings and dumps. The numbers must match the
// BREQ_ values. READ also has id 0, so only the null name marks the closing row.
const IDNamePair breqName[] = {
    {0, "READ"},      {1, "READA"},    {2, "READP"},       {3, "RWITM"},       {4, "DCLAIM"},
    {5, "DCLAIMZ"},   {6, "RWNITC"},   {7, "PREF_INJECT"}, {8, "KILL_INJECT"}, {9, "WR_KILL"},
    {10, "WR_CLEAN"}, {11, "CASTOUT"}, {12, "WR_FLUSH"},   {13, "NMP_OP"},     {14, "AMO_OP"},
    {15, "CLEAN"},    {16, "FLUSH"},   {17, "KILL"},       {18, "SYNC"},       {19, "EIEIO"},
    {20, "TLBSYNC"},  {21, "IKILL"},   {22, "TLBIA"},      {23, "TLBIE"},      {24, "NX"},
    {25, "LAR"},      {26, "NULL"},    {27, "DDT"},        {28, "INT"},        {29, "INT_RE"},
    {30, "RERUN"},    {31, "NMP_NC"},  {32, "Invl"},       {0, nullptr},
};
