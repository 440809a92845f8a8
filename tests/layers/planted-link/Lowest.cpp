// The lowest library, which both others may call.
int PlantedLowestService(int value)
{
    return value + 1;
}
