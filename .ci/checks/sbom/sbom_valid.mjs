// Validates CycloneDX 1.6 JSON files against CycloneDX's own JSON schema, in
// the strict form of the official CycloneDX library: no property that the
// schema does not name.  Usage: node sbom_valid.mjs FILE...
// Prints one line a file and exits 1 when any is not valid.
import { readFileSync } from 'node:fs'
import { Validation } from '@cyclonedx/cyclonedx-library'

// The library names its versions by their numbers.
const validator = new Validation.JsonStrictValidator('1.6')
let invalid = 0
for (const file of process.argv.slice(2)) {
  let error
  try {
    error = await validator.validate(readFileSync(file, 'utf8'))
  } catch (thrown) {
    error = String(thrown)
  }
  if (error === null) {
    console.log(`${file}: a valid CycloneDX 1.6 document`)
  } else {
    invalid += 1
    console.error(`${file}: not valid CycloneDX 1.6: ${JSON.stringify(error)}`)
  }
}
process.exit(invalid === 0 ? 0 : 1)
