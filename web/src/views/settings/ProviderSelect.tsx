// The drop-down of one provider kind in the settings panel (chat or speech), named by its label's id.

export interface ProviderChoice {
  id: string;
  name: string;
}

export interface ProviderSelectProps {
  id: string;
  value: string;
  providers: readonly ProviderChoice[];
  onSelect: (providerId: string) => void;
}

export function ProviderSelect({ id, value, providers, onSelect }: ProviderSelectProps) {
  return (
    <select id={id} className="profile-select" value={value} onChange={(event) => onSelect(event.target.value)}>
      {providers.map((provider) => (
        <option key={provider.id} value={provider.id}>
          {provider.name}
        </option>
      ))}
    </select>
  );
}
