// A lower library that calls upward into the higher one, through the client interface it declares
// (allowed) and to a plain function (a fault), and downward into the lowest.
#include "tests/layers/planted-link/PlantedClient.h"

int PlantedUpperService(int value);
int PlantedLowestService(int value);

int PlantedLowerEntry(int value)
{
    return PlantedUpperService(value) + PlantedLowestService(value) + PlantedClient::Lend(value);
}
