/* Stand-ins for the program, each with one mistake that the real-shells
 * test must catch: it shows the dialogue for the answers 2 and 90 as the
 * program does, then, by the MISTAKE it is compiled with,
 *
 *   1 leaves_the_key_mode   switches the terminal as the key wait does and
 *                           ends without giving it back
 *   2 takes_a_byte          reads one byte of the terminal's next line
 *   3 stays_running         sleeps on after its result
 *   4 leaves_echo_off       turns the terminal's echo off and ends
 *   5 never_notices         waits for a key with a plain blocking read,
 *                           never looking whether the terminal is still its
 *                           own, and gives the mode back only after it
 */
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

static void show_the_dialogue(void)
{
    double width = 0;
    double angle = 0;
    fputs("Gravierstichel Eintauchtiefen-Berechnung\n\nBitte Gewollte Gravurbreite in 'mm' eingeben: ", stdout);
    fflush(stdout);
    (void)scanf("%lf", &width);
    fputs("\nBitte Spitzenwinkel in 'Grad' eingeben: ", stdout);
    fflush(stdout);
    (void)scanf("%lf", &angle);
    fputs("\n\nEintauchtiefe in 'mm' : 1.00", stdout);
    fflush(stdout);
}

static void switch_to_key_mode(int tty, struct termios *saved)
{
    struct termios raw;
    tcgetattr(tty, saved);
    raw = *saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty, TCSANOW, &raw);
}

int main(void)
{
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    struct termios saved;
    char key = 0;
    show_the_dialogue();
    if (tty < 0) {
        return 0;
    }
    switch (MISTAKE) {
    case 1:
        switch_to_key_mode(tty, &saved);
        break;
    case 2:
        (void)read(tty, &key, 1);
        break;
    case 3:
        sleep(30);
        break;
    case 4:
        tcgetattr(tty, &saved);
        saved.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(tty, TCSANOW, &saved);
        break;
    case 5:
        switch_to_key_mode(tty, &saved);
        (void)read(tty, &key, 1);
        tcsetattr(tty, TCSANOW, &saved);
        break;
    }
    return 0;
}
