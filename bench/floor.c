/* The floor: a statically linked process that only starts and ends. */
int main(void)
{
    return 0;
}
